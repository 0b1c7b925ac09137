"""Matern noise (tools/noise2_probe Matern).

Truths: the autocovariance 2^(1-nu)/Gamma(nu) x^nu K_nu(x), x = lambda*lag,
nu = 2d - 1/2, with scipy's kv (mpmath's besselk for tiny x); its spectral
density G(w) = 2 sqrt(pi) Gamma(alpha)/Gamma(alpha - 1/2) lambda^(2 alpha - 1)
/ (lambda^2 + w^2)^alpha, alpha = 2d, checked as the Fourier pair of the
autocovariance (scipy quad); the impulse response against numpy's Cholesky
factor of the Toeplitz matrix."""
import math
import unittest

import mpmath
import numpy as np
from scipy import integrate, special
from scipy.linalg import toeplitz

from noise2_run import UNIT, control, probe, prompts, values


def ctl(lambda_fixed=None):
    return control(lambda_fixed=lambda_fixed)


def matern(d, lam, m):
    nu = 2 * d - 0.5
    x = lam * np.arange(m)
    with np.errstate(invalid="ignore", divide="ignore"):
        t = 2 ** (1 - nu) / special.gamma(nu) * x ** nu * special.kv(nu, x)
    t[0] = 1.0
    return np.nan_to_num(t, nan=0.0)  # kv underflows to 0 far out: 0*inf


def G_closed(d, lam, w):
    a = 2 * d
    return (2 * math.sqrt(math.pi) * math.gamma(a) / math.gamma(a - 0.5) *
            lam ** (2 * a - 1) / (lam * lam + w * w) ** a)


def cov(d, lam, m):
    """Both parameters estimated: slice [d, lambda]."""
    return np.array(values(probe(ctl(), "Matern", "nan", "cov", m, d, lam)))


class Autocovariance(unittest.TestCase):
    def test_against_scipy_bessel(self):
        for d, lam, m in [(0.3, 0.5, 30), (0.4, 0.05, 200), (0.6, 0.2, 100),
                          (0.7499, 0.01, 50), (0.251, 1.0, 20)]:
            with self.subTest(d=d, lam=lam):
                np.testing.assert_allclose(cov(d, lam, m), matern(d, lam, m),
                                           rtol=1e-11, atol=1e-300)

    def test_half_is_exponential(self):
        # d = 0.5: nu = 1/2, t = exp(-lambda i)
        np.testing.assert_allclose(cov(0.5, 0.3, 500), np.exp(-0.3 * np.arange(500)),
                                   rtol=1e-12, atol=1e-300)

    def test_long_series_do_not_end_the_run(self):
        # (m-1) lambda = 149 and 998, beyond the old switch at x = 100; K_nu
        # underflows to 0 far out, where the true value is below 1e-300
        for d, lam, m in [(0.4, 1.0, 150), (0.6, 2.0, 500), (0.3, 0.5, 5000)]:
            with self.subTest(d=d, lam=lam, m=m):
                t = cov(d, lam, m)
                np.testing.assert_allclose(t, matern(d, lam, m),
                                           rtol=1e-10, atol=1e-300)
                self.assertTrue(np.all(t >= 0))

    def test_tiny_lambda_uses_small_argument_form(self):
        # i*lambda < 1e-6 at every lag
        mpmath.mp.dps = 40
        d, lam = mpmath.mpf("0.4"), mpmath.mpf("1e-7")
        nu = 2 * d - mpmath.mpf("0.5")
        expected = [1.0] + [float(2 ** (1 - nu) / mpmath.gamma(nu) * (lam * i) ** nu
                                  * mpmath.besselk(nu, lam * i)) for i in range(1, 6)]
        np.testing.assert_allclose(cov(0.4, 1e-7, 6), expected, rtol=1e-12)

    def test_fixed_d_at_a_pole_of_the_expansion(self):
        # d = 0.75: Gamma(3/2 - alpha) = Gamma(0); lag 0 is still 1
        r = probe(ctl(0.1), "Matern", 0.75, "cov", 4)
        self.assertEqual(prompts(r), "alpha fixed to : 1.5\n\n")
        np.testing.assert_allclose(values(r), matern(0.75, 0.1, 4), rtol=1e-12)

    def test_estimated_values_come_from_the_slice(self):
        # d fixed, lambda estimated: slice [lambda]; d estimated, lambda
        # fixed: slice [d]
        np.testing.assert_allclose(
            values(probe(UNIT, "Matern", 0.35, "cov", 10, 0.2)), matern(0.35, 0.2, 10),
            rtol=1e-12)
        np.testing.assert_allclose(
            values(probe(ctl(0.2), "Matern", "nan", "cov", 10, 0.35)),
            matern(0.35, 0.2, 10), rtol=1e-12)

    def test_parameters_outside_the_model_end_the_run(self):
        # such values reach the autocovariance only without the penalty
        for p, text in [((0.2, 0.1), "Matern: d (the noise parameters) must be"
                         " larger than 0.25, not 0.2\n"),
                        ((0.4, -0.1), "Matern: lambda (the noise parameters) must"
                         " be positive, not -0.1\n")]:
            with self.subTest(p=p):
                r = probe(ctl(), "Matern", "nan", "cov", 3, *p)
                self.assertEqual((r.returncode, r.stderr), (1, text))


    def test_autocovariance_beyond_double_range_ends_the_run(self):
        # d = 100: K_nu(0.01) overflows a double while x^nu c underflows
        r = probe(ctl(0.01), "Matern", 100, "cov", 3)
        self.assertEqual((r.returncode, r.stderr), (
            1, "Matern: the autocovariance is not finite at lag 1 for d=100,"
            " lambda=0.01\n"))


class Spectrum(unittest.TestCase):
    def test_values_are_the_spectral_density(self):
        for d, lam in [(0.5, 0.1), (0.3, 0.02), (0.7, 1.5)]:
            with self.subTest(d=d, lam=lam):
                w = np.linspace(0, math.pi, 25)
                r = probe(ctl(lam), "Matern", d, "G", *w)
                np.testing.assert_allclose(values(r),
                                           [G_closed(d, lam, x) for x in w],
                                           rtol=1e-12)

    def test_fourier_pair_of_the_autocovariance(self):
        # (1/pi) int_0^inf G(w) cos(k w) dw = t[k]
        for d, lam in [(0.5, 0.1), (0.35, 0.3), (0.7, 0.5)]:
            t = matern(d, lam, 4)
            for k in range(4):
                with self.subTest(d=d, lam=lam, k=k):
                    if k == 0:
                        I, _ = integrate.quad(lambda w: G_closed(d, lam, w), 0,
                                              np.inf, epsabs=1e-12, epsrel=1e-10,
                                              limit=500)
                    else:
                        I, _ = integrate.quad(lambda w: G_closed(d, lam, w), 0,
                                              np.inf, weight="cos", wvar=k)
                    self.assertAlmostEqual(I / math.pi, t[k], places=7)

    def test_parseval_with_the_aliased_tail(self):
        # The spectrum is that of the continuous process: its mean over
        # (-pi, pi) is t[0] = 1 less the part beyond pi.
        for d, lam in [(0.5, 0.1), (0.6, 0.3)]:
            with self.subTest(d=d, lam=lam):
                G = values(probe(ctl(lam), "Matern", d, "Ggrid", 20000))
                tail, _ = integrate.quad(lambda w: G_closed(d, lam, w), math.pi,
                                         np.inf, epsabs=1e-13)
                self.assertAlmostEqual(np.mean(G) + tail / math.pi, 1.0, places=8)


class ImpulseResponse(unittest.TestCase):
    def test_last_cholesky_row_reversed(self):
        for d, lam, m in [(0.4, 0.5, 60), (0.5, 0.2, 40)]:
            with self.subTest(d=d, lam=lam):
                r = probe(ctl(lam), "Matern", d, "impulse", m)
                L = np.linalg.cholesky(toeplitz(matern(d, lam, m)))
                np.testing.assert_allclose(values(r), L[-1, ::-1], rtol=1e-9,
                                           atol=1e-12)

    def test_values_are_asked_for_first(self):
        # d = 0.5: exponential autocovariance, an AR(1) with phi = e^-lambda
        r = probe(UNIT, "Matern", "nan", "impulse", 5, stdin_text="0.5\n0.4\n")
        self.assertEqual(prompts(r), "Enter parameter value of d: "
                         "Enter parameter value of lambda: \n")
        phi = math.exp(-0.4)
        expected = phi ** np.arange(5) * math.sqrt(1 - phi * phi)
        expected[-1] = phi ** 4
        np.testing.assert_allclose(values(r), expected, rtol=1e-12)


class Penalty(unittest.TestCase):
    def test_examples(self):
        cases = [
            (ctl(0.1), "nan", (0.2,), 5100, (0.251,)),
            (ctl(0.1), "nan", (0.8,), 5010, (0.7499,)),
            (ctl(), "nan", (0.5, 0.0), 1e4, (0.5, 1e-6)),
            (ctl(), 0.4, (0.0,), 1e4, (1e-8,)),
            (ctl(), "nan", (0.2, -1e-6), 5100 + 2e4, (0.251, 1e-6)),
            (ctl(), "nan", (0.5, 0.3), 0, (0.5, 0.3)),
        ]
        for text, arg, p, cost, clamped in cases:
            with self.subTest(arg=arg, p=p):
                v = values(probe(text, "Matern", arg, "penalty", *p))
                self.assertAlmostEqual(v[0], cost, delta=1e-6 * max(cost, 1))
                np.testing.assert_allclose(v[1:], clamped, rtol=1e-12)

    def test_nothing_estimated(self):
        v = values(probe(ctl(0.1), "Matern", 0.4, "penalty", -5.0))
        self.assertEqual(v, [0.0, -5.0])


class Construction(unittest.TestCase):
    def test_parameter_counts(self):
        for text, arg, n in [(ctl(0.1), 0.4, 0), (ctl(0.1), "nan", 1),
                             (ctl(), 0.4, 1), (ctl(), "nan", 2)]:
            with self.subTest(text=text, arg=arg):
                r = probe(text, "Matern", arg, "nparam")
                self.assertEqual(r.stdout.splitlines()[-1], str(n))

    def test_invalid_fixed_values(self):
        cases = [(ctl(-0.5), "nan", "Matern: lambda (lambda_fixed) must be"
                  " positive, not -0.5\n"),
                 (ctl(0.0), "nan", "Matern: lambda (lambda_fixed) must be"
                  " positive, not 0\n"),
                 (ctl(0.1), 0.25, "Matern: d (kappa_fixed) must be larger than"
                  " 0.25, not 0.25\n")]
        for text, arg, message in cases:
            with self.subTest(text=text, arg=arg):
                r = probe(text, "Matern", arg, "nparam")
                self.assertEqual((r.returncode, r.stderr), (1, message))

    def test_console_entry_asks_once_and_leaves_the_slice(self):
        r = probe(UNIT, "Matern", "nan", "entry", stdin_text="0.4\n0.1\n")
        self.assertEqual(prompts(r), "Enter parameter value of d: "
                         "Enter parameter value of lambda: \n")
        self.assertEqual(values(r), [-999.0, -999.0, -999.0])
        r = probe(UNIT, "Matern", "nan", "entry", stdin_text="0.4\n-1\n")
        self.assertEqual(r.returncode, 1)
        self.assertIn("Matern: lambda (console) must be positive", r.stderr)


if __name__ == "__main__":
    unittest.main()
