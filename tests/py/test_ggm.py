"""Generalised Gauss-Markov noise (tools/noise2_probe GenGaussMarkov).

Truths: the autocovariance of white noise filtered by (1 - phi B)^(-d) is
t[h] = sum_k psi_k psi_{k+h} with psi_k = (d)_k/k! phi^k (numpy, summed
until the terms vanish), or in closed form
t[h] = (d)_h/h! phi^h 2F1(d, d+h; h+1; phi^2) (mpmath, independent of the
Boost series the component uses); for phi = 1 the power-law form
t[h] = Gamma(1-2d) Gamma(h+d)/(Gamma(1-d) Gamma(d) Gamma(h+1-d)) (mpmath).
The spectrum |1 - phi e^(-iw)|^(-2d) has the mean t[0] over (-pi, pi)
(Parseval)."""
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

import mpmath
import numpy as np

from noise2_run import TOOLS, control, probe, prompts, values

NOISE_PROBE = os.path.join(TOOLS, "noise_probe")


def ctl(one_minus_phi=None):
    return control(GGM_1mphi=one_minus_phi)


def psi(d, phi, n):
    k = np.arange(1, n)
    return np.cumprod(np.r_[1.0, (d + k - 1) / k * phi])


def acov_by_weights(d, a, m):
    phi = 1.0 - a
    # |psi_k| ~ k^(d-1) phi^k: sum until phi^k is below 1e-18
    n = m + int(math.ceil(42.0 / -math.log(abs(phi)))) + 100
    w = psi(d, phi, n)
    return np.array([np.dot(w[: n - h], w[h:]) for h in range(m)])


def acov_by_hyp2f1(d, a, m):
    mpmath.mp.dps = 40
    d, phi = mpmath.mpf(d), 1 - mpmath.mpf(a)
    return np.array([float(mpmath.rf(d, h) / mpmath.factorial(h) * phi ** h *
                           mpmath.hyp2f1(d, d + h, h + 1, phi ** 2))
                     for h in range(m)])


def cov(d, a, m, slice_=()):
    """Autocovariance with 1-phi fixed by GGM_1mphi and d fixed (or in the
    slice when d is 'nan')."""
    return np.array(values(probe(ctl(a), "GenGaussMarkov", d, "cov", m, *slice_)))


def report_sigma(d, seconds, sigma):
    """The "sigma" that the report of GGM alone, d fixed and 1-phi = 0.01,
    writes to the results file for a driving noise sigma and a series of
    five epochs sampled every given number of seconds
    (tools/noise_probe show)."""
    period = seconds / 86400.0
    series = "# sampling period %.17g\n" % period + "".join(
        "%.12f 0.0\n" % (55197.0 + i * period) for i in range(5))
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "probe.ctl"), "w") as f:
            f.write(ctl(0.01) + "NoiseModels GGM\nkappa_fixed %r\nJSON yes\n"
                    "DataFile s.mom\nDataDirectory ./\ninterpolate no\n"
                    % (-2.0 * d))
        with open(os.path.join(tmp, "s.mom"), "w") as f:
            f.write(series)
        r = subprocess.run([NOISE_PROBE, "probe.ctl", "show", str(sigma), "--"],
                           cwd=tmp, capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise AssertionError(r.stdout + r.stderr)
        with open(os.path.join(tmp, "noise_probe.json")) as f:
            return json.load(f)["NoiseModel"]["GGM"]["sigma"]


class Autocovariance(unittest.TestCase):
    def test_published_example(self):
        # d = 0.5, 1-phi = 0.01: 2.13687826..., 1.49710123..., 1.28394304...
        # (digits cut, not rounded)
        np.testing.assert_allclose(cov(0.5, 0.01, 3),
                                   [2.13687826, 1.49710123, 1.28394304],
                                   rtol=0, atol=1e-8)

    def test_against_sum_of_filter_weights(self):
        for d, a, m in [(0.5, 0.01, 40), (0.3, 0.2, 60), (1.0, 0.05, 30),
                        (1.4, 0.3, 12), (0.75, 0.5, 25), (-0.3, 0.1, 20)]:
            with self.subTest(d=d, a=a):
                np.testing.assert_allclose(cov(d, a, m),
                                           acov_by_weights(d, a, m),
                                           rtol=1e-9, atol=1e-12)

    def test_against_hypergeometric_closed_form(self):
        # m = 1 and 2 take only the series, no recurrence step
        for d, a, m in [(0.4, 0.3, 1), (0.4, 0.3, 2), (0.9, 0.02, 2),
                        (0.2, 0.6, 200)]:
            with self.subTest(d=d, a=a, m=m):
                np.testing.assert_allclose(cov(d, a, m), acov_by_hyp2f1(d, a, m),
                                           rtol=1e-10, atol=1e-13)

    def test_estimated_values_come_from_the_slice(self):
        # GGM_1mphi present: slice [d]; absent: slice [d, 1-phi]
        expected = acov_by_hyp2f1(0.45, 0.15, 5)
        np.testing.assert_allclose(cov("nan", 0.15, 5, [0.45]), expected,
                                   rtol=1e-10)
        np.testing.assert_allclose(
            values(probe(ctl(), "GenGaussMarkov", "nan", "cov", 5, 0.45, 0.15)),
            expected, rtol=1e-10)

    def test_series_near_phi_one_is_summed_to_the_end(self):
        # 1-phi = 2e-6 needs about 1e7 terms, ten times the library's
        # default limit, at which the sum would stop short without an error
        np.testing.assert_allclose(cov(0.5, 2e-6, 3), acov_by_hyp2f1(0.5, 2e-6, 3),
                                   rtol=1e-9)

    def test_series_that_cannot_converge_ends_the_run(self):
        r = probe(ctl(1e-7), "GenGaussMarkov", 0.5, "cov", 3)
        self.assertEqual(r.returncode, 1)
        self.assertIn("GGM: the hypergeometric series does not converge for d=0.5",
                      r.stderr)

    def test_library_failure_ends_the_run(self):
        # d = 50, 1-phi = 1e-4: the variance, about (1 - phi^2)^(1 - 2d), is
        # some 1e366, beyond the largest double
        r = probe(ctl(1e-4), "GenGaussMarkov", 50, "cov", 2)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        self.assertTrue(r.stderr.startswith(
            "GGM: the hypergeometric function failed for d=50, 1-phi=0.0001: "),
            r.stderr)

    def test_white_and_identity_cases(self):
        # 1-phi = 1 (phi = 0) and d = 0 are white noise
        np.testing.assert_array_equal(cov(0.7, 1.0, 4), [1, 0, 0, 0])
        np.testing.assert_array_equal(cov(0.0, 0.3, 4), [1, 0, 0, 0])
        h = values(probe(ctl(1.0), "GenGaussMarkov", 0.7, "impulse", 4))
        np.testing.assert_array_equal(h, [1, 0, 0, 0])

    def test_negative_phi(self):
        # 1-phi = 1.5, phi = -0.5: still a stationary filter
        np.testing.assert_allclose(cov(0.6, 1.5, 10), acov_by_weights(0.6, 1.5, 10),
                                   rtol=1e-10, atol=1e-13)


class PowerlawLimit(unittest.TestCase):
    def test_stationary_d_gives_powerlaw_autocovariance(self):
        # (1-phi)^2 = 1e-18 < 1e-15: Gamma(1-2d)/Gamma(1-d)^2, then the ratio
        # (d + i - 1)/(i - d)
        mpmath.mp.dps = 30
        d = mpmath.mpf("0.4")
        expected = [float(mpmath.gamma(1 - 2 * d) * mpmath.gamma(i + d) /
                          (mpmath.gamma(1 - d) * mpmath.gamma(d) *
                           mpmath.gamma(i + 1 - d))) for i in range(6)]
        np.testing.assert_allclose(cov(0.4, 1e-9, 6), expected, rtol=1e-12)

    def test_d_from_a_half_has_no_variance(self):
        for d in [0.5, 0.6, 0.75]:
            with self.subTest(d=d):
                r = probe(ctl(1e-9), "GenGaussMarkov", d, "cov", 3)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, "")
                self.assertIn("GGM: 1-phi=1e-09 is so small that the noise is pure"
                              " power-law noise", r.stderr)

    def test_kappa_below_minus_one_and_a_half(self):
        r = probe(ctl(1e-9), "GenGaussMarkov", 0.8, "cov", 3)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr,
                         "kappa is smaller than -1.5 (-1.6) which is  non-stationary."
                         " Cannot use this formula.\n1-phi: 1e-09\n")


class Spectrum(unittest.TestCase):
    def test_closed_form_values(self):
        G = values(probe(ctl(0.01), "GenGaussMarkov", 0.5, "G", 0, math.pi))
        self.assertAlmostEqual(G[0], 100.0, places=9)
        self.assertAlmostEqual(G[1], 1 / math.sqrt(3.9601), places=14)

    def test_parseval(self):
        # midpoint rule: exact to rounding for this periodic analytic function
        n = 20000
        for d, a in [(0.5, 0.1), (1.0, 0.3), (0.3, 0.6), (1.4, 0.5)]:
            with self.subTest(d=d, a=a):
                G = values(probe(ctl(a), "GenGaussMarkov", d, "Ggrid", n))
                self.assertAlmostEqual(np.mean(G) / cov(d, a, 1)[0], 1.0, places=10)

    def test_impulse_response_is_filter(self):
        d, a, m = 0.7, 0.2, 30
        h = np.array(values(probe(ctl(a), "GenGaussMarkov", d, "impulse", m)))
        np.testing.assert_allclose(h, psi(d, 1 - a, m), rtol=1e-13)


class Penalty(unittest.TestCase):
    def penalty(self, a, *p):
        return values(probe(ctl(a), "GenGaussMarkov", "nan", "penalty", *p))

    def test_d_alone(self):
        cases = [(1.6, 1e4, 1.5), (0.005, 500, 0.01), (0.8, 0, 0.8)]
        for d, cost, clamped in cases:
            with self.subTest(d=d):
                v = self.penalty(0.01, d)
                self.assertAlmostEqual(v[0], cost, delta=1e-6 * max(cost, 1))
                self.assertEqual(v[1], clamped)

    def test_d_and_one_minus_phi(self):
        # L = 4d - 9 is log10 of the smallest admissible 1-phi
        cases = [
            # d = 1, 1-phi = 1e-6: L = -5 > -6, 1-phi -> 1e-5 at 1e5
            ((1.0, 1e-6), 1e5, (1.0, 1e-5)),
            # 1-phi = -0.2: below 1e-6, and L = -7 <= -6 adds nothing
            ((0.5, -0.2), 1e5 * (1e-6 + 0.2), (0.5, 1e-6)),
            ((0.5, 1.2), 1e5 * (1.2 - 0.999), (0.5, 0.999)),
            # d = 2 > 1.5 with L = -1: 1-phi 0.01 -> 0.1, then d -> 1.5
            ((2.0, 0.01), 1e5 * 1 + 1e5 * 0.5, (1.5, 0.1)),
            ((0.4, 0.3), 0.0, (0.4, 0.3)),
        ]
        for p, cost, clamped in cases:
            with self.subTest(p=p):
                v = self.penalty(None, *p)
                self.assertAlmostEqual(v[0], cost, delta=1e-6 * max(cost, 1))
                np.testing.assert_allclose(v[1:], clamped, rtol=1e-12)

    def test_nothing_estimated(self):
        self.assertEqual(values(probe(ctl(0.1), "GenGaussMarkov", 0.5,
                                      "penalty", 7.0)), [0.0, 7.0])


class Construction(unittest.TestCase):
    def test_parameter_counts(self):
        for arg, a, n in [(0.5, 0.1, 0), ("nan", 0.1, 1), ("nan", None, 2)]:
            with self.subTest(arg=arg, a=a):
                r = probe(ctl(a), "GenGaussMarkov", arg, "nparam")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, f"{n}\n")

    def test_fixed_d_needs_one_minus_phi(self):
        r = probe(ctl(), "GenGaussMarkov", 1.0, "nparam")
        self.assertEqual((r.returncode, r.stderr),
                         (1, "Could not find label: GGM_1mphi\n"))

    def test_invalid_fixed_one_minus_phi(self):
        for a in [0.0, -0.1, 2.0, 3.5]:
            with self.subTest(a=a):
                r = probe(ctl(a), "GenGaussMarkov", "nan", "nparam")
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, "")
                self.assertEqual(r.stderr, "GGM: GGM_1mphi must lie between 0 and 2"
                                 f" (|phi| < 1), not {a:g}\n")

    def test_fixed_d_whose_report_is_formed(self):
        # The report gives sigma / T^(d/2), T the sampling interval in years
        # (1/365.25 daily, 1/31557600 for 1-s data). Daily it leaves the
        # range of a double from |d| = 240.6 on; up to |d| = 50 the factor
        # stays within 1e+-188 from 1-s sampling on (mpmath). These
        # premises of the limits below are checked first.
        mpmath.mp.dps = 30
        daily, second = mpmath.mpf(365.25), mpmath.mpf(31557600)
        premise = "premise of the limit |d| <= 50 failed: "
        self.assertGreater(daily ** (mpmath.mpf(240.6) / 2), sys.float_info.max,
                           premise + "365.25^(240.6/2) is within double range")
        self.assertLess(daily ** (mpmath.mpf(240.5) / 2), sys.float_info.max,
                        premise + "365.25^(240.5/2) is beyond double range")
        self.assertLess(second ** 25, mpmath.mpf("1e188"),
                        premise + "31557600^(50/2) is not below 1e188")
        # On those premises the report of d = +-50 is formed from 1-s
        # sampling on: the results file holds sigma / T^(d/2) as mpmath
        # gives it.
        for d in (50, -50):
            with self.subTest(report_d=d):
                expected = 1.5 * second ** (mpmath.mpf(d) / 2)
                self.assertAlmostEqual(report_sigma(d, 1.0, 1.5) / expected,
                                       1.0, delta=1e-13)
        # A refused value is written with the digits that tell it from the
        # limit.
        for d, refused in [(50.0, None), (-50.0, None),
                           (50.00000000000001, "50.00000000000001"),
                           (-50.00000000000001, "-50.00000000000001"),
                           (240.6, "240.6"), (1.000001e6, "1000001"),
                           (-5e19, "-5e+19"), (math.inf, "inf")]:
            with self.subTest(d=d):
                r = probe(ctl(0.01), "GenGaussMarkov", d, "nparam")
                if refused:
                    self.assertEqual((r.returncode, r.stderr), (
                        1, "GGM: d (kappa_fixed) must lie between -50 and"
                        f" 50, not {refused}\n"))
                else:
                    self.assertEqual((r.returncode, r.stdout), (0, "0\n"))

    def test_console_entry_asks_once(self):
        r = probe(ctl(), "GenGaussMarkov", "nan", "entry", stdin_text="0.4\n0.05\n")
        self.assertEqual(prompts(r), "Enter parameter value of d: "
                         "Enter parameter value of 1-phi: \n")
        # the marker behind the slice stays untouched
        self.assertEqual(values(r), [0.4, 0.05, -999.0])
        # 1-phi fixed: only d is asked for
        r = probe(ctl(0.2), "GenGaussMarkov", "nan", "G", 0, stdin_text="0.5\n")
        self.assertEqual(prompts(r), "Enter parameter value of d: \n")
        self.assertAlmostEqual(values(r)[0], 0.2 ** -1.0, places=12)

    def test_typed_one_minus_phi_zero_is_the_power_law(self):
        # phi = 1 at the console: G = (4 sin^2(w/2))^-d, h = (d)_i/i!
        r = probe(ctl(), "GenGaussMarkov", "nan", "G", math.pi / 2, math.pi,
                  stdin_text="0.4\n0\n")
        np.testing.assert_allclose(values(r), [2.0 ** -0.4, 4.0 ** -0.4],
                                   rtol=1e-14)
        r = probe(ctl(), "GenGaussMarkov", "nan", "impulse", 8,
                  stdin_text="0.4\n0\n")
        np.testing.assert_allclose(values(r), psi(0.4, 1.0, 8), rtol=1e-14)

    def test_impulse_response_refuses_an_explosive_filter(self):
        # typed 1-phi = -0.5: phi = 1.5, the weights grow like 1.5^i
        r = probe(ctl(), "GenGaussMarkov", "nan", "impulse", 8,
                  stdin_text="0.4\n-0.5\n")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "GGM: the impulse response needs 1-phi between"
                         " 0 and 2 (|phi| <= 1), not -0.5\n")


if __name__ == "__main__":
    unittest.main()
