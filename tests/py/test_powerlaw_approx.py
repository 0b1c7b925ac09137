"""Power-law noise started before the data (tools/noise2_probe
PowerlawApprox).

Truth: the direct sum t[i] = sum_{v=0}^{M-1-i} psi_v psi_{v+i},
psi_k = psi_{k-1} (d + k - 1)/k, M = m + TimeNoiseStart (numpy)."""
import unittest

import numpy as np

from noise2_run import UNIT, control, probe, values


def ctl(start=0):
    return control(TimeNoiseStart=start)


def direct(d, start, m):
    M = m + start
    k = np.arange(1, M)
    psi = np.cumprod(np.r_[1.0, (d + k - 1) / k])
    return np.array([np.dot(psi[: M - i], psi[i:]) for i in range(m)])


def cov(d, start, m):
    return np.array(values(probe(ctl(start), "PowerlawApprox", "nan", "cov", m, d)))


class Autocovariance(unittest.TestCase):
    def test_small_examples(self):
        np.testing.assert_allclose(cov(0.5, 0, 2), [1.25, 0.5], rtol=1e-14)
        np.testing.assert_allclose(cov(0.5, 0, 1), [1.0], rtol=1e-15)
        np.testing.assert_allclose(cov(0.0, 7, 5), [1, 0, 0, 0, 0], atol=1e-15)

    def test_against_direct_sum(self):
        # L = 2M - 1 is odd whatever M is; both parities of M are covered
        for d, start, m in [(0.3, 10, 20), (0.6, 100, 50), (0.85, 7, 33),
                            (-0.3, 5, 10), (0.4, 0, 64), (0.75, 1000, 300)]:
            with self.subTest(d=d, start=start, m=m):
                expected = direct(d, start, m)
                np.testing.assert_allclose(cov(d, start, m), expected,
                                           rtol=1e-10, atol=1e-12 * expected[0])

    def test_earlier_start_larger_variance(self):
        self.assertLess(cov(0.4, 0, 10)[0], cov(0.4, 50, 10)[0])

    def test_d_outside_its_range(self):
        for d in [0.9, -0.6, float("nan")]:
            with self.subTest(d=d):
                r = probe(ctl(), "PowerlawApprox", "nan", "cov", 3, d)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, "PowerlawApprox: d is outside its range: "
                                 f"{d:g}\n")

    def test_too_early_start_for_a_transform(self):
        r = probe(ctl(2147483647), "PowerlawApprox", "nan", "cov", 2, 0.4)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "PowerlawApprox: TimeNoiseStart=2147483647"
                         " is too large for 2 epochs\n")


class Penalty(unittest.TestCase):
    def test_examples(self):
        for d, cost, clamped in [(0.9, 5e6, 0.85), (-0.6, 1e7, -0.5),
                                 (0.85, 0.0, 0.85)]:
            with self.subTest(d=d):
                v = values(probe(ctl(), "PowerlawApprox", "nan", "penalty", d))
                self.assertAlmostEqual(v[0], cost, delta=1e-6 * max(cost, 1))
                self.assertEqual(v[1], clamped)


class Construction(unittest.TestCase):
    def test_start_is_mandatory_and_not_negative(self):
        r = probe(UNIT, "PowerlawApprox", "nan", "nparam")
        self.assertEqual((r.returncode, r.stderr),
                         (1, "Could not find label: TimeNoiseStart\n"))
        r = probe(ctl(-1), "PowerlawApprox", "nan", "nparam")
        self.assertEqual((r.returncode, r.stderr),
                         (1, "TimeNoiseStart must not be negative: -1\n"))

    def test_no_spectrum_for_the_spectrum_program(self):
        for op in [("G", 0.1), ("impulse", 4), ("entry",)]:
            with self.subTest(op=op):
                r = probe(ctl(), "PowerlawApprox", "nan", *op)
                self.assertEqual((r.returncode, r.stderr),
                                 (1, "Please use pure Powerlaw class!\n"))


if __name__ == "__main__":
    unittest.main()
