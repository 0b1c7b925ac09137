"""Toeplitz impulse response (tools/mactrick_probe).

Truths: h[i] = L[m-1][m-1-i] with L the lower Cholesky factor of the
symmetric Toeplitz matrix of the autocovariance (numpy); for a first-order
autoregression with unit innovations, gamma[i] = phi^i/(1 - phi^2), the
closed form h[i] = phi^i (i < m-1), h[m-1] = phi^(m-1)/sqrt(1 - phi^2).
A matrix that is not safely positive definite, also through a NaN, ends
the run with the message on standard output."""
import math
import unittest

import numpy as np
from scipy.linalg import toeplitz

from noise2_run import mactrick


def h_of(gamma):
    r = mactrick(gamma)
    if r.returncode != 0:
        raise AssertionError(r.stdout + r.stderr)
    return np.array([float(x) for x in r.stdout.split()])


def cholesky_last_row_reversed(gamma):
    L = np.linalg.cholesky(toeplitz(gamma))
    return L[-1, ::-1]


class AgainstCholesky(unittest.TestCase):
    def test_positive_definite_toeplitz_matrices(self):
        lags = np.arange(40)
        cases = {
            # second-order autoregression x_t = 1.2 x_{t-1} - 0.5 x_{t-2} + e:
            # Yule-Walker gives rho1 = 1.2/1.5, then rho_k = 1.2 rho_{k-1}
            # - 0.5 rho_{k-2}
            "AR(2)": None,
            "exponential": np.exp(-0.3 * lags),
            "damped cosine": 0.9 ** lags * np.cos(0.4 * lags) + (lags == 0),
            "moving average": np.r_[1.25, 0.5, np.zeros(38)],
        }
        rho = [1.0, 1.2 / 1.5]
        for k in range(2, 40):
            rho.append(1.2 * rho[-1] - 0.5 * rho[-2])
        cases["AR(2)"] = np.array(rho)
        for name, gamma in cases.items():
            with self.subTest(name):
                np.testing.assert_allclose(
                    h_of(gamma), cholesky_last_row_reversed(gamma),
                    rtol=1e-10, atol=1e-12)


class ClosedForms(unittest.TestCase):
    def test_first_order_autoregression(self):
        for phi, m in [(0.5, 10), (0.9, 60), (-0.7, 25)]:
            with self.subTest(phi=phi):
                gamma = phi ** np.arange(m) / (1 - phi * phi)
                expected = phi ** np.arange(m)
                expected[-1] /= math.sqrt(1 - phi * phi)
                np.testing.assert_allclose(h_of(gamma), expected,
                                           rtol=1e-12, atol=1e-14)

    def test_white_noise(self):
        np.testing.assert_array_equal(h_of([1, 0, 0, 0, 0]), [1, 0, 0, 0, 0])

    def test_single_lag(self):
        self.assertAlmostEqual(h_of([4.0])[0], 2.0, places=15)


class NotPositiveDefinite(unittest.TestCase):
    def assertStops(self, gamma, message):
        r = mactrick(gamma)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, message)

    def test_small_pivot(self):
        # sqrt(1e-9) = 3.16e-5 < 1e-4
        self.assertStops([1e-9, 0.0, 0.0],
                         f"mactrick: small U[k-1 + m*k_old]={math.sqrt(1e-9):g}\n")

    def test_reflection_beyond_one(self):
        # r = 1.2: 1 - r^2 < 0 and its square root is not a number
        self.assertStops([1.0, 1.2, 0.5], "mactrick: cos_theta=-nan\n")

    def test_nearly_singular(self):
        # r = 1 - 1e-10: c = sqrt(2e-10) = 1.4e-5
        r = mactrick([1.0, 1.0 - 1e-10])
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.startswith("mactrick: cos_theta=1.4"), r.stdout)

    def test_nan_fails_the_tests(self):
        cases = [([float("nan"), 0.5, 0.2], "mactrick: small U[k-1 + m*k_old]="),
                 ([0.0, 0.0, 0.0], "mactrick: small U[k-1 + m*k_old]="),
                 ([1.0, float("nan"), 0.2], "mactrick: cos_theta="),
                 ([1.0, 0.5, float("nan")], "mactrick: ")]
        for gamma, start in cases:
            with self.subTest(gamma=gamma):
                r = mactrick(gamma)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertTrue(r.stdout.startswith(start), r.stdout)
                self.assertIn("nan", r.stdout)


if __name__ == "__main__":
    unittest.main()
