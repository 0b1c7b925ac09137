"""Matern noise (tools/noise2_probe Matern) and its spectrum in noisecurve.

Truths: the autocovariance 2^(1-nu)/Gamma(nu) x^nu K_nu(x), x = lambda*lag,
nu = 2d - 1/2, with scipy's kv (mpmath's besselk for tiny x); the
continuous-time density G_closed(w) = 2 sqrt(pi) Gamma(alpha)/Gamma(alpha -
1/2) lambda^(2 alpha - 1) / (lambda^2 + w^2)^alpha, alpha = 2d, checked as
the Fourier pair of the autocovariance (scipy quad); the spectrum of the
sampled noise, sum over k of G_closed(w + 2 pi k), in mpmath (Hurwitz zeta,
or the Fourier series of the autocovariance with besselk), and through
Parseval: its Fourier coefficients over (-pi, pi) are the autocovariance;
the impulse response against numpy's Cholesky factor of the Toeplitz
matrix."""
import math
import os
import subprocess
import sys
import tempfile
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
        # d = 15.75 (alpha = 31.5, where the small-argument form has a
        # pole, so K_nu is taken at x = lambda): K_31(1e-9) = 2.8e320
        # overflows a double (mpmath), x^nu c = 3.5e-321 is subnormal, and
        # their product is inf
        mpmath.mp.dps = 30
        self.assertGreater(mpmath.besselk(31, mpmath.mpf("1e-9")),
                           sys.float_info.max)
        r = probe(ctl(1e-9), "Matern", 15.75, "cov", 3)
        self.assertEqual((r.returncode, r.stderr), (
            1, "Matern: the autocovariance is not finite at lag 1 for d=15.75,"
            " lambda=1e-09\n"))

    def test_largest_fixed_d(self):
        # Up to d = 16 the autocovariance is formed for every lambda from
        # 1e-8 on (the smallest the minimiser tries); truth: mpmath's
        # besselk. At d = 15.75 (alpha = 31.5) K_nu is evaluated down to
        # x = lambda; at d = 16.75 K_33(1e-8) = 1.1e309 would overflow.
        mpmath.mp.dps = 40
        for d, lam, m in [(16.0, 0.5, 40), (16.0, 1e-6, 5), (15.75, 1e-8, 5),
                          (15.75, 3.0, 20)]:
            with self.subTest(d=d, lam=lam):
                nu = 2 * mpmath.mpf(d) - mpmath.mpf("0.5")
                truth = [1.0] + [
                    float(2 ** (1 - nu) / mpmath.gamma(nu) * x ** nu *
                          mpmath.besselk(nu, x))
                    for x in (mpmath.mpf(lam) * i for i in range(1, m))]
                np.testing.assert_allclose(
                    values(probe(ctl(lam), "Matern", d, "cov", m)), truth,
                    rtol=1e-13, atol=1e-300)
        # Beyond it a fixed d is refused where it enters, with the limit:
        # from kappa_fixed (the next double above 16, and the d = 1e4 whose
        # report overflowed), from the noise parameters (TrueParams) at the
        # autocovariance.
        for arg, p, text in [
                (16.000000000000004, (), "Matern: d (kappa_fixed) must be at "
                 "most 16, not 16.000000000000004\n"),
                (1e4, (), "Matern: d (kappa_fixed) must be at most 16, not "
                 "10000\n"),
                (math.inf, (), "Matern: d (kappa_fixed) must be at most 16, "
                 "not inf\n"),
                ("nan", (16.5,), "Matern: d (the noise parameters) must be at "
                 "most 16, not 16.5\n")]:
            with self.subTest(arg=arg, p=p):
                r = probe(ctl(0.5), "Matern", arg, "cov", 3, *p)
                self.assertEqual((r.returncode, r.stdout, r.stderr),
                                 (1, "", text))


def aliased_hurwitz(d, lam, w, dps=30):
    """sum over k of G_closed(w + 2 pi k) in mpmath: the terms |k| < M one
    by one; beyond them (lam^2 + x^2)^-a expanded in powers of (lam/x)^2,
    each power summed over k by mpmath's Hurwitz zeta."""
    with mpmath.workdps(dps):
        d, lam, w = mpmath.mpf(d), mpmath.mpf(lam), mpmath.mpf(w)
        a, tp = 2 * d, 2 * mpmath.pi
        # lam/(2 pi (M -+ w/2pi)) < 1/2 for the series beyond M
        M = int(mpmath.ceil(lam / mpmath.pi + abs(w) / tp)) + 2
        s = mpmath.fsum((lam ** 2 + (w + tp * k) ** 2) ** -a
                        for k in range(1 - M, M))
        for q in (M + w / tp, M - w / tp):
            j, binomial = 0, mpmath.mpf(1)  # binomial(-a, j)
            while True:
                term = (binomial * (lam / tp) ** (2 * j) * tp ** (-2 * a) *
                        mpmath.zeta(2 * a + 2 * j, q))
                s += term
                if abs(term) < abs(s) * mpmath.mpf(10) ** (2 - dps):
                    break
                binomial *= (-a - j) / (j + 1)
                j += 1
        c0 = 2 * mpmath.sqrt(mpmath.pi) * mpmath.gamma(a) / mpmath.gamma(a - 0.5)
        return float(c0 * lam ** (2 * a - 1) * s)


def aliased_fourier(d, lam, ws, dps=30):
    """The same sum as the Fourier series of the sampled autocovariance,
    1 + 2 sum_n t[n] cos(n w), t[n] from mpmath's besselk; the terms fall
    like exp(-lam n), so this suits lam of order 1 and more."""
    with mpmath.workdps(dps):
        nu = 2 * mpmath.mpf(d) - mpmath.mpf(1) / 2
        lam = mpmath.mpf(lam)
        t, n = [], 1
        while not t or abs(t[-1]) > mpmath.mpf(10) ** -25:
            x = lam * n
            t.append(2 ** (1 - nu) / mpmath.gamma(nu) * x ** nu * mpmath.besselk(nu, x))
            n += 1
        return [float(1 + 2 * mpmath.fsum(tn * mpmath.cos((k + 1) * mpmath.mpf(w))
                                           for k, tn in enumerate(t)))
                for w in ws]


class Spectrum(unittest.TestCase):
    """The spectrum of the sampled noise: the continuous-time density
    G_closed folded onto (-pi, pi], sum over k of G_closed(w + 2 pi k)."""

    def test_values_are_the_aliased_sum(self):
        # Across the admissible d (0.251 converges slowest, like k^-1.004)
        # and lambda from 1e-200 to 1e3
        ws = [0.0, 1e-3, 0.4, 2.0, math.pi]
        cases = [(0.3, 1e-200), (0.251, 1e-8), (0.251, 0.05), (0.3, 1e-3),
                 (0.4, 0.5), (0.5, 0.1), (0.6, 2.0), (0.7499, 0.02), (0.7499, 40.0),
                 (1.5, 0.3), (16.0, 0.5), (0.4, 1e3)]
        for d, lam in cases:
            with self.subTest(d=d, lam=lam):
                G = values(probe(ctl(lam), "Matern", d, "G", *ws))
                if lam < 1.0:
                    truth = [aliased_hurwitz(d, lam, w) for w in ws]
                else:
                    truth = aliased_fourier(d, lam, ws)
                np.testing.assert_allclose(G, truth, rtol=2e-14, atol=1e-300)

    def test_periodic_and_even(self):
        # w outside (-pi, pi] folds back; 2 pi in double differs from 2 pi
        # by 2.4e-16, which the slope of G turns into about 1e-15 here
        ws = [-2.0, 2.0 + 6 * math.pi, -2.0 - 20 * math.pi, 1.0 - 2 * math.pi, 7.0]
        G = values(probe(ctl(0.5), "Matern", 0.4, "G", *ws))
        np.testing.assert_allclose(G, [aliased_hurwitz(0.4, 0.5, w) for w in ws],
                                   rtol=1e-14)

    def test_the_two_truths_agree(self):
        # where both converge, the Hurwitz-zeta sum and the Fourier series
        # of the Bessel autocovariance are the same function
        for d, lam in [(0.3, 0.5), (0.7, 3.0)]:
            with self.subTest(d=d, lam=lam):
                ws = [0.0, 1.0, math.pi]
                np.testing.assert_allclose(
                    [aliased_hurwitz(d, lam, w) for w in ws],
                    aliased_fourier(d, lam, ws), rtol=1e-15)

    def test_parseval_and_fourier_coefficients(self):
        # (1/N) sum_i G(w_i) cos(k w_i) over N midpoints of (-pi, pi) is
        # t[k] up to the terms t[jN -+ k], j >= 1 (aliasing of the rule),
        # below 1e-80 here: k = 0 is Parseval, mean of G = t[0] = 1.
        N = 20000
        w = -math.pi + (np.arange(N) + 0.5) * 2 * math.pi / N
        for d in [0.251, 0.3, 0.4, 0.5, 0.6, 0.7499]:
            for lam in [0.01, 0.1, 1.0, 10.0]:
                with self.subTest(d=d, lam=lam):
                    G = np.array(values(probe(ctl(lam), "Matern", d, "Ggrid", N)))
                    self.assertAlmostEqual(np.mean(G), 1.0, places=13)
                    coef = [np.mean(G * np.cos(k * w)) for k in range(6)]
                    np.testing.assert_allclose(coef, matern(d, lam, 6),
                                               rtol=1e-11, atol=1e-14)

    def test_largest_d(self):
        # d = 16, the largest fixed d, with lambda = 100: t[1] = exp(-49.6)
        # (mpmath's besselk), so the samples are white to rounding; the
        # terms of the sum fall slowly (F is about as wide as
        # lambda/sqrt(alpha) = 18), and the run must still get through them.
        G = values(probe(ctl(100.0), "Matern", 16.0, "G", 0.0, 1.0, math.pi))
        np.testing.assert_allclose(G, 1.0, rtol=1e-14)

    def test_member_without_value(self):
        # lambda estimated and not typed in: no spectrum
        self.assertTrue(math.isnan(values(probe(ctl(), "Matern", 0.4, "Graw", 1.0))[0]))

    def test_fourier_pair_of_the_autocovariance(self):
        # The continuous-time density that the sum folds: (1/pi) int_0^inf
        # G_closed(w) cos(k w) dw = t[k]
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


def noisecurve_bands(d, lam):
    """noisecurve with a Matern component of fixed d and lambda, sigma 1,
    1 h sampling, linear grid; 1000 simulations of 1000 points in 4
    segments with a full Hann taper. Returns the model spectrum file and
    the percentile file as arrays."""
    ctl = (f"PhysicalUnit mm\nNoiseModels Matern\nkappa_fixed {-2 * d!r}\n"
           f"lambda_fixed {lam!r}\nRepeatableNoise yes\n"
           "MonteCarloConfidence yes\nNumberOfSimulations 1000\n"
           "NumberOfPoints 1000\nNumberOfSegments 4\n"
           "WindowFunction Hann\nFraction 1\n")
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "noisecurve.ctl"), "w") as f:
            f.write(ctl)
        r = subprocess.run([os.environ["NOISECURVE"]], cwd=tmp,
                           input="1\n1\n1\n1\n", capture_output=True,
                           text=True, timeout=300)
        if r.returncode != 0:
            raise AssertionError(r.stdout + r.stderr)
        return (np.loadtxt(os.path.join(tmp, "noisecurve.out")),
                np.loadtxt(os.path.join(tmp, "noisecurve_percentiles.out")))


class MonteCarloBands(unittest.TestCase):
    def test_model_follows_the_simulated_noise(self):
        # The simulation filters white noise with the sampled
        # autocovariance, so its Welch estimates scatter about the sampled
        # spectrum at every frequency. An average of 7 half-overlapping
        # Hann periodograms is close to a chi-square with about 13 degrees
        # of freedom over 13, whose median is 0.95. The continuous-time
        # density lies 2.7, 6 and 1.7 times below the sampled spectrum at
        # 0.45 fs in these three cases.
        for d, lam in [(0.4, 0.5), (0.3, 0.05), (0.7, 1.0)]:
            with self.subTest(d=d, lam=lam):
                model, p = noisecurve_bands(d, lam)
                # the model at the band's frequencies, interpolated from
                # the 501-point grid as the band is from the Welch bins
                G = np.interp(p[:, 0], model[:, 0], model[:, 1])
                self.assertTrue(np.all(p[:, 1] < G) and np.all(G < p[:, 3]))
                ratio = p[:, 2] / G
                self.assertTrue(np.all((0.88 < ratio) & (ratio < 1.02)),
                                (ratio.min(), ratio.max()))
                self.assertTrue(0.92 < np.exp(np.mean(np.log(ratio))) < 0.99)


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
