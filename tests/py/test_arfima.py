"""The ARFIMA noise component ("ARFIMA", "ARMA"), driven through
tests/tools/arfima_probe, and both programs with it.

Truths: the autocovariance of phi(L) x = theta(L) (1 - L)^(-d) eps with
unit-variance eps is the numerical integral
    t[k] = (1/pi) int_0^pi |theta|^2/|phi|^2 (2 sin(w/2))^(-2d) cos(k w) dw
(mpmath's tanh-sinh quadrature, which copes with the w^(-2d) end point);
closed forms: AR(1) phi^k/(1 - phi^2), fractional noise
Gamma(1-2d)/Gamma(1-d)^2 with the ratio (k-1+d)/(k-d), MA(q) sums; the
ARFIMA autocovariance as the ARMA autocovariance (from the MA(infinity)
weights, in 40-digit mpmath) convolved with the fractional-noise one, and
for AR(1) over long windows the same convolution summed by two linear
recurrences in 45-digit mpmath; the impulse response h satisfies
sum_j h_j h_(j+k) = t[k]; reference values of that integral to 9 digits.
"""
import math
import os
import re
import subprocess
import tempfile
import unittest

import mpmath
import numpy as np

mpmath.mp.dps = 20
PROBE = os.path.join(os.environ["TOOLS_DIR"], "arfima_probe")
NOISECURVE = os.environ["NOISECURVE"]
STEPPROBE = os.environ["STEPPROBE"]
EXAMPLES = os.environ["EXAMPLES_DIR"]


def ctl_text(p, q, extra=""):
    return "PhysicalUnit mm\nAR_p %d\nMA_q %d\n%s" % (p, q, extra)


def run_probe(ctl, d, *args, stdin=""):
    """d: None for "ARFIMA" (estimated), a number for a fixed d."""
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "t.ctl"), "w") as fp:
            fp.write(ctl)
        r = subprocess.run([PROBE, "t.ctl", "nan" if d is None else repr(d)]
                           + [str(a) for a in args], cwd=tmp, input=stdin,
                           capture_output=True, text=True, timeout=120)
        json_text = None
        if os.path.exists(os.path.join(tmp, "arfima_probe.json")):
            with open(os.path.join(tmp, "arfima_probe.json")) as fp:
                json_text = fp.read()
    return r, json_text


def cov(ar, ma, d, m, fixed_d=False):
    """Autocovariance at lags 0..m-1; "ARMA"-style fixed d when fixed_d."""
    slice_ = list(ar) + list(ma) + ([] if fixed_d else [d])
    r, _ = run_probe(ctl_text(len(ar), len(ma)), d if fixed_d else None,
                     "cov", m, *[repr(float(x)) for x in slice_])
    if r.returncode != 0:
        raise AssertionError(r.stderr)
    return np.array([float(x) for x in r.stdout.split()])


def integral(ar, ma, d, lags):
    def spectrum(w):
        z = mpmath.exp(1j * w)
        phi = 1 - sum(a * z ** (k + 1) for k, a in enumerate(ar))
        theta = 1 + sum(b * z ** (k + 1) for k, b in enumerate(ma))
        return abs(theta) ** 2 / abs(phi) ** 2 * (2 * mpmath.sin(w / 2)) ** (-2 * d)
    # For d > 0 the substitution w = s^a, a = 1/(1 - 2d), turns the end
    # point singularity w^(-2d) into a smooth integrand.
    a = 1 / (1 - 2 * mpmath.mpf(d)) if d > 0 else mpmath.mpf(1)
    out = []
    for k in lags:
        f = lambda s: spectrum(s ** a) * mpmath.cos(k * s ** a) * a * s ** (a - 1)
        # split at the zeros of cos(k w) for the oscillating lags
        points = [(mpmath.pi * j / max(k, 1)) ** (1 / a) for j in range(max(k, 1) + 1)]
        out.append(float(mpmath.quad(f, points) / mpmath.pi))
    return np.array(out)


def convolution(ar, ma, d, lags):
    """ARMA autocovariance g(k) = sum_j psi_j psi_(j+k) of the MA(infinity)
    weights psi, convolved with the fractional-noise autocovariance:
    t[k] = sum_j g(|j|) gamma(k - j). The weights and lags are cut where
    r^J, r the largest inverse root modulus, is below 1e-25."""
    r = max([abs(z) for z in np.roots([1.0] + [-a for a in ar])] + [0.1])
    terms = 2 * (int(math.log(1e-25) / math.log(r)) + len(ma) + 1)
    with mpmath.workdps(40):
        ar = [mpmath.mpf(x) for x in ar]
        ma = [mpmath.mpf(x) for x in ma]
        d = mpmath.mpf(d)
        psi = []
        for j in range(terms):
            v = mpmath.mpf(1) if j == 0 else (ma[j - 1] if j <= len(ma) else 0)
            for k in range(1, min(j, len(ar)) + 1):
                v += ar[k - 1] * psi[j - k]
            psi.append(v)
        J = terms // 2
        g = [mpmath.fsum(psi[i] * psi[i + k] for i in range(terms - k))
             for k in range(J + 1)]
        fn = [mpmath.gamma(1 - 2 * d) / mpmath.gamma(1 - d) ** 2]
        for h in range(1, max(lags) + J + 1):
            fn.append(fn[-1] * (d + h - 1) / (h - d))
        return np.array([float(mpmath.fsum(g[abs(j)] * fn[abs(k - j)]
                                           for j in range(-J, J + 1)))
                         for k in lags])


def ar1_recurrence(phi, d, m, dps=45):
    """ARFIMA(1, d, 0) autocovariance at lags 0..m-1: the convolution
    t[k] = sum_j phi^|j| gamma(k - j) / (1 - phi^2) of the AR(1) and the
    fractional-noise autocovariances, split into the sums over the past,
    A[k] = sum_(j>=0) phi^j gamma(k - j), and over the future,
    B[k] = sum_(j>=1) phi^j gamma(k + j). They obey A[k] = gamma(k) +
    phi A[k-1] and B[k] = phi (gamma(k+1) + B[k+1]), each run in its stable
    direction from A[0] and B[m-1], which are summed term by term until
    phi^j is below 10^-dps: O(m) operations, seconds for 43830 lags."""
    with mpmath.workdps(dps):
        r, d = mpmath.mpf(phi), mpmath.mpf(d)
        tail = int(dps * math.log(10) / -math.log(abs(phi))) + 10
        gamma = [mpmath.gamma(1 - 2 * d) / mpmath.gamma(1 - d) ** 2]
        for h in range(1, m + tail + 1):
            gamma.append(gamma[-1] * (d + h - 1) / (h - d))
        A = [mpmath.fsum(r ** j * gamma[j] for j in range(tail))]
        for k in range(1, m):
            A.append(gamma[k] + r * A[-1])
        B = [mpmath.fsum(r ** j * gamma[m - 1 + j] for j in range(1, tail))]
        for k in range(m - 2, -1, -1):
            B.append(r * (gamma[k + 1] + B[-1]))
        B.reverse()
        return np.array([float((a + b) / (1 - r * r)) for a, b in zip(A, B)])


class Autocovariance(unittest.TestCase):
    LAGS = [0, 1, 2, 3, 7]

    def against_integral(self, ar, ma, d, m, rtol=1e-9, fixed_d=False):
        t = cov(ar, ma, d, m, fixed_d)
        want = integral(ar, ma, d, self.LAGS)
        np.testing.assert_allclose(t[self.LAGS], want, rtol=0,
                                   atol=rtol * abs(want[0]))
        return t

    def test_reference_values_of_the_integral(self):
        ar, ma = [0.5, -0.4], [0.3, -0.2]
        t = cov(ar, ma, 0.0, 8, fixed_d=True)
        np.testing.assert_allclose(
            t[:4], [1.89668616, 0.777387914, -0.569980507, -0.595945419],
            rtol=3e-9)
        t = cov(ar, ma, 0.3, 8)
        np.testing.assert_allclose(
            t[:4], [2.55388184, 1.555975593, 0.204030214, -0.037712252],
            atol=3e-9)
        self.against_integral(ar, ma, 0.0, 8, fixed_d=True)
        self.against_integral(ar, ma, 0.3, 8)

    def test_models_against_the_integral(self):
        # (AR, MA, d, m): real, complex and negative roots; short windows
        # (series and transformations of 2F1) and long ones (recurrence).
        # From p = 3 on the inverse roots come from the iterative zero
        # finder, whose single-precision tests leave about 1e-6.
        table = [
            ([0.6], [0.3], 0.0, 10),
            ([0.6], [0.3], 0.2, 10),
            ([0.6], [0.3], 0.2, 300),
            ([], [0.5], 0.3, 10),
            ([], [0.5, 0.25], 0.0, 10),
            ([1.2, -0.7, 0.1], [0.4], -0.3, 12),
            ([1.2, -0.7, 0.1], [0.4], 0.45, 300),
            ([-0.9], [], 0.25, 10),
            ([0.3, 0.5], [-0.6, 0.2, 0.1], 0.0, 10),
            ([0.3, 0.5], [-0.6, 0.2, 0.1], -0.45, 40),
        ]
        for ar, ma, d, m in table:
            with self.subTest(ar=ar, ma=ma, d=d, m=m):
                self.against_integral(ar, ma, d, m, fixed_d=(d == 0.0),
                                      rtol=1e-5 if len(ar) >= 3 else 1e-9)

    def test_values_of_the_edge_cases(self):
        np.testing.assert_allclose(cov([0.6], [0.3], 0.0, 4, True),
                                   [2.265625, 1.659375, 0.995625, 0.597375],
                                   rtol=1e-13)
        np.testing.assert_allclose(cov([], [0.5, 0.25], 0.0, 5, True),
                                   [1.3125, 0.625, 0.25, 0, 0], atol=1e-15)
        np.testing.assert_allclose(cov([0.6], [0.3], 0.2, 3),
                                   [4.1247204, 3.5393747, 2.7579760], rtol=3e-8)
        np.testing.assert_allclose(cov([], [0.5], 0.3, 2),
                                   [2.2097655, 1.5791941], rtol=3e-8)

    def test_AR1_closed_form(self):
        for phi in (0.7, -0.8, 0.99):
            t = cov([phi], [], 0.0, 60, fixed_d=True)
            k = np.arange(60)
            np.testing.assert_allclose(t, phi ** k / (1 - phi ** 2), rtol=1e-12)

    def test_fractional_noise_closed_form(self):
        d = 0.3
        t = cov([], [], d, 50)
        want = [math.gamma(1 - 2 * d) / math.gamma(1 - d) ** 2]
        for k in range(1, 50):
            want.append(want[-1] * (k - 1 + d) / (k - d))
        np.testing.assert_allclose(t, want, rtol=1e-13)

    def test_zero_inverse_roots_use_the_effective_order(self):
        # A vanishing AR coefficient gives an inverse root 0, which must
        # not turn into NaN: AR(2) [0.5, 0] is AR(1) 0.5, AR [0, 0] and
        # AR(1) [0] with p = q = 0 otherwise are white noise.
        k = np.arange(20)
        ar1 = 0.5 ** k / 0.75
        arfima1 = integral([0.5], [], 0.3, self.LAGS)
        for ar in ([0.5, 0.0], [0.5, 3e-8], [0.5, 1e-20]):
            with self.subTest(ar=ar):
                # AR_2 = 3e-8 moves the autocovariance by about 1e-7 from
                # that of AR(1) (its exact value: TinyARCoefficient).
                np.testing.assert_allclose(cov(ar, [], 0.0, 20, True), ar1,
                                           rtol=0, atol=1e-6 * ar1[0])
                t = cov(ar, [], 0.3, 20)
                np.testing.assert_allclose(t[self.LAGS], arfima1, rtol=0,
                                           atol=1e-6 * arfima1[0])
        white = np.eye(1, 10)[0]
        np.testing.assert_array_equal(cov([0.0, 0.0], [], 0.0, 10, True), white)
        np.testing.assert_array_equal(cov([0.0], [], 0.0, 10, True), white)
        np.testing.assert_array_equal(cov([], [], 0.0, 10, True), white)
        np.testing.assert_allclose(cov([0.0], [0.5], 0.0, 4, True),
                                   [1.25, 0.5, 0, 0], atol=1e-15)
        t = cov([0.0, 0.0], [0.5], 0.3, 10)
        np.testing.assert_allclose(t[:2], [2.2097655, 1.5791941], rtol=3e-8)

    def test_tiny_inverse_root_with_longer_MA_part(self):
        # rho = 1e-5 and q = 3: the closed form's rho^-3 terms cancel to
        # nothing; the direct method keeps the accuracy.
        self.against_integral([1e-5], [0.5, 0.2, 0.1], 0.0, 10, rtol=1e-12,
                              fixed_d=True)

    def test_coinciding_inverse_roots(self):
        # Double root 0.5, triple root 0.5, and the pair 0.99 that the
        # penalty makes of the roots 1.1 and 1.0; a pair 1e-7 apart.
        table = [
            ([1.0, -0.25], [], 0.0, 10),
            ([1.0, -0.25], [0.4], 0.3, 10),
            ([1.0, -0.25], [0.4], 0.3, 300),
            ([1.5, -0.75, 0.125], [0.3], 0.2, 20),
            ([1.5, -0.75, 0.125], [], 0.0, 20),
            ([0.5, 0.0, 0.0], [0.3], 0.2, 20),
            ([1.98, -0.9801], [], 0.0, 10),
            ([1.98, -0.9801], [0.2], -0.3, 200),
            ([-1.8, -0.81 + 2.5e-15], [], 0.3, 10),
        ]
        for ar, ma, d, m in table:
            with self.subTest(ar=ar, ma=ma, d=d, m=m):
                t = self.against_integral(ar, ma, d, m, fixed_d=(d == 0.0))
                self.assertTrue(np.all(np.isfinite(t)))

    def test_penalty_then_autocovariance(self):
        # Roots 1.1 and 1.0 both land on 0.99: a double root, as above.
        r, _ = run_probe(ctl_text(2, 0), None, "penalty", 2.1, -1.1, 0.2)
        self.assertEqual(r.returncode, 0, r.stderr)
        pen, ar1, ar2, d = map(float, r.stdout.split())
        self.assertAlmostEqual(pen / 1e8, 0.11 + 0.01, places=12)
        self.assertAlmostEqual(ar1, 1.98, places=14)
        self.assertAlmostEqual(ar2, -0.9801, places=14)
        self.against_integral([ar1, ar2], [], d, 10)

    def test_impulse_response_reproduces_the_autocovariance(self):
        # sum_j h_j h_(j+k) over the window; for d = -0.3 the weights fall
        # like j^-1.3 and the tail left out is below 1e-6.
        for ar, ma, d, m, n_terms, rtol in [([0.5, -0.4], [0.3, -0.2], 0.0, 8, 400, 1e-13),
                                            ([0.6], [0.3], -0.3, 8, 6000, 1e-5)]:
            answers = "".join("%r\n" % x for x in ar + ma)
            if d != 0.0:
                answers += "%r\n" % d
            r, _ = run_probe(ctl_text(len(ar), len(ma)),
                             None if d != 0.0 else 0.0, "impulse", n_terms,
                             stdin=answers)
            self.assertEqual(r.returncode, 0, r.stderr)
            prompts = "".join("Enter parameter value of AR[%d]: " % (i + 1)
                              for i in range(len(ar)))
            prompts += "".join("Enter parameter value of MA[%d]: " % (i + 1)
                               for i in range(len(ma)))
            if d != 0.0:
                prompts += "Enter value of fractional difference d:"
            self.assertTrue(r.stdout.startswith(prompts + "\n= "), r.stdout[:200])
            h = np.array([float(l[2:]) for l in r.stdout.splitlines()[1:]])
            self.assertEqual(h[0], 1.0)
            sums = [h[: n_terms - k] @ h[k:] for k in range(m)]
            t = cov(ar, ma, d, m, fixed_d=(d == 0.0))
            np.testing.assert_allclose(sums, t, rtol=0, atol=rtol * t[0])

    def test_AR1_impulse_response(self):
        r, _ = run_probe(ctl_text(1, 0), 0.0, "impulse", 6, stdin="0.5\n")
        h = [float(l[2:]) for l in r.stdout.splitlines()[1:]]
        self.assertEqual(h, [1, 0.5, 0.25, 0.125, 0.0625, 0.03125])


class SmallFractionalDifference(unittest.TestCase):
    """Every |d| from the switch to the ARMA formula at 1e-7 up keeps the
    autocovariance accurate to rounding over windows of up to five years
    of hourly data. The factors (j + d)/(j + 1 - d) of the recursions once
    formed d as (N + d) - N, and left errors of eps N/|d| of t[0]: 3e-6 at
    d = 1.01e-7 and 5000 lags, 2.4e-5 at 43830."""

    def test_AR1_against_the_recurrence(self):
        # Lag k does not depend on the window, so one truth of 5000 lags
        # serves the three windows. Ordinary d are in the table too: at
        # |AR| >= 0.9 they once took the hypergeometric function from its
        # transformations, 1e-10 to 6e-9 off in short windows.
        for ar in (0.5, 0.9, 0.99):
            for d in (1.01e-7, -1.01e-7, 1e-5, 1e-3, 0.2, 0.4, -0.3):
                want = ar1_recurrence(ar, d, 5000)
                for m in (50, 1000, 5000):
                    with self.subTest(ar=ar, d=d, m=m):
                        t = cov([ar], [], d, m)
                        np.testing.assert_allclose(t, want[:m], rtol=0,
                                                   atol=1e-13 * want[0])

    def test_hourly_five_years(self):
        # 43830 lags; at d = 0.4 the rounding of 43830 recursion steps
        # adds up to 5e-13 of t[0] in the last lags.
        for ar, d, tol in [(0.95, 1.01e-7, 1e-13), (0.9, 1e-5, 1e-13),
                           (0.99, 0.4, 2e-12)]:
            with self.subTest(ar=ar, d=d):
                t = cov([ar], [], d, 43830)
                want = ar1_recurrence(ar, d, 43830)
                np.testing.assert_allclose(t, want, rtol=0,
                                           atol=tol * want[0])

    def test_ARMA_parts_against_the_convolution(self):
        # Two real roots with an MA part, and a complex pair.
        lags = [0, 1, 2, 3, 500, 997, 998, 999]
        for ar, ma in [([0.5, 0.3], [0.4]), ([1.2, -0.7], [-0.3, 0.2])]:
            for d in (1.01e-7, -1.01e-7, 1e-5):
                with self.subTest(ar=ar, ma=ma, d=d):
                    t = cov(ar, ma, d, 1000)
                    want = convolution(ar, ma, d, lags)
                    np.testing.assert_allclose(t[lags], want, rtol=0,
                                               atol=1e-13 * want[0])


class TinyARCoefficient(unittest.TestCase):
    """The autocovariance is continuous in every AR coefficient down to 0:
    a tiny inverse root neither divides anything by itself (the
    hypergeometric quotient (2F1 - 1)/rho once cancelled to nothing and
    left the last lag wrong: 3e-13 instead of 0.2999 for AR = 1e-12) nor
    is dropped before it is negligible at rounding level."""
    VALUES = [0.0, 1e-300, 1e-17, 5.6e-17, 1e-12, 1e-8, 1e-4, 0.5]

    def test_against_the_convolution(self):
        # 12 lags, so that the last lag, which read the quotient directly,
        # is checked; errors seen are below 4e-15 of t[0].
        lags = list(range(12))
        for a in self.VALUES:
            for ar, ma in [([a], []), ([0.3, a], []), ([a, 0.3], []),
                           ([a], [0.4, -0.3]), ([0.3, a], [0.4])]:
                for d in (0.0, 0.3):
                    with self.subTest(ar=ar, ma=ma, d=d):
                        t = cov(ar, ma, d, 12, fixed_d=(d == 0.0))
                        want = convolution(ar, ma, d, lags)
                        np.testing.assert_allclose(t, want, rtol=0,
                                                   atol=1e-13 * want[0])

    def test_small_root_with_an_MA_part(self):
        # For d = 0 the closed form's terms rho^-k cancel; the direct
        # method must take over before the loss exceeds rounding.
        lags = list(range(12))
        for ma in ([0.4, -0.3], [0.5, 0.2, 0.1, -0.3]):
            for a in np.logspace(-1, -6, 11):
                for d in (0.0, 0.3):
                    with self.subTest(ma=ma, ar=a, d=d):
                        t = cov([a], ma, d, 12, fixed_d=(d == 0.0))
                        want = convolution([a], ma, d, lags)
                        np.testing.assert_allclose(t, want, rtol=0,
                                                   atol=1e-13 * want[0])

    def test_long_window_and_negative_d(self):
        # the top of a 300-lag window and d < 0
        lags = [0, 1, 2, 150, 297, 298, 299]
        for ar, d in [([1e-12], 0.3), ([1e-12], -0.4), ([0.3, 1e-12], -0.4),
                      ([5.6e-17], 0.45)]:
            with self.subTest(ar=ar, d=d):
                t = cov(ar, [], d, 300)
                want = convolution(ar, [], d, lags)
                np.testing.assert_allclose(t[lags], want, rtol=0,
                                           atol=1e-13 * want[0])

    def test_against_the_integral(self):
        lags = Autocovariance.LAGS
        for ar, ma in [([1e-12], []), ([0.5, 1e-12], [0.2])]:
            with self.subTest(ar=ar, ma=ma):
                t = cov(ar, ma, 0.3, 12)
                want = integral(ar, ma, 0.3, lags)
                np.testing.assert_allclose(t[lags], want, rtol=0,
                                           atol=1e-9 * want[0])

    def test_series_and_transformations_meet(self):
        # The quotient is summed as a power series inside |rho| < 0.995 and
        # taken from the hypergeometric function outside, whose tolerance
        # of 1e-10 is what the two sides may differ by.
        for a in (0.99, 0.9949999, 0.995, -0.995):
            with self.subTest(ar=a):
                t = cov([a], [], 0.3, 12)
                want = ar1_recurrence(a, 0.3, 12)
                np.testing.assert_allclose(t, want, rtol=0,
                                           atol=1e-10 * want[0])


class Penalty(unittest.TestCase):
    def penalty(self, p, q, d, *slice_):
        r, _ = run_probe(ctl_text(p, q), d, "penalty", *slice_)
        self.assertEqual(r.returncode, 0, r.stderr)
        values = [float(x) for x in r.stdout.split()]
        return values[0], values[1:]

    def test_table(self):
        pen, s = self.penalty(1, 0, 0.0, 1.2)
        self.assertAlmostEqual(pen / 2.1e7, 1.0, places=12)
        self.assertAlmostEqual(s[0], 0.99, places=15)
        pen, s = self.penalty(2, 0, 0.0, 0.5, 0.2)
        self.assertEqual(pen, 0.0)
        np.testing.assert_allclose(s, [0.5, 0.2], rtol=1e-14)
        # d: the two bounds, the slice [AR, MA, d]
        pen, s = self.penalty(1, 1, None, 0.3, 0.1, 0.6)
        self.assertAlmostEqual(pen / 1.01e7, 1.0, places=12)
        self.assertEqual(s[2], 0.499)
        pen, s = self.penalty(1, 1, None, 0.3, 5.0, -1.2)
        self.assertAlmostEqual(pen / 2.01e7, 1.0, places=12)
        self.assertEqual(s[1:], [5.0, -0.999])
        # a conjugate pair of modulus 1.1 at 60 degrees: both charged
        pen, s = self.penalty(2, 0, 0.0, 1.1, -1.21)
        self.assertAlmostEqual(pen / 2.2e7, 1.0, places=10)
        np.testing.assert_allclose(s, [0.99, -0.9801], rtol=1e-12)

    def test_inverse_roots(self):
        # 1 - 0.5 z - 0.2 z^2 = (1 - rho_1 z)(1 - rho_2 z): rho are the
        # zeros of x^2 - 0.5 x - 0.2 (numpy), to the finder's 1e-7.
        r, _ = run_probe(ctl_text(2, 0), 0.0, "roots", 0.5, 0.2)
        got = sorted((complex(*map(float, l.split())) for l in r.stdout.splitlines()),
                     key=lambda z: z.real)
        want = sorted(np.roots([1, -0.5, -0.2]), key=lambda z: z.real)
        np.testing.assert_allclose(got, want, rtol=1e-7)
        # |AR_p| below 1e-7: its inverse root (about -6e-8) becomes exactly
        # 0, the other one is that of AR(1) 0.5.
        r, _ = run_probe(ctl_text(2, 0), 0.0, "roots", 0.5, 3e-8)
        got = [complex(*map(float, l.split())) for l in r.stdout.splitlines()]
        self.assertEqual(got[1], 0j)
        self.assertAlmostEqual(abs(got[0] - 0.5), 0.0, places=6)

    def test_coefficients_from_roots(self):
        roots = [0.5, -0.25, 0.2 + 0.3j, 0.2 - 0.3j]
        args = []
        for z in roots:
            args += [z.real, z.imag]
        r, _ = run_probe(ctl_text(4, 0), 0.0, "coefficients", *args)
        # np.poly: prod (x - rho) = sum_k (-1)^k e_k x^(p-k), so that
        # prod (1 - rho z) = sum_k poly[k] z^k = 1 - sum_k AR_k z^k.
        want = -np.poly(roots)[1:].real
        np.testing.assert_allclose([float(x) for x in r.stdout.split()],
                                   want, rtol=1e-14)


class FatalPaths(unittest.TestCase):
    def fails(self, ctl, d, args, message):
        r, _ = run_probe(ctl, d, *args)
        self.assertEqual(r.returncode, 1)
        self.assertIn(message, r.stderr)
        return r

    def test_orders_and_labels(self):
        self.fails(ctl_text(-1, 0), 0.0, ["nparam"],
                   "ARFIMA: AR_p must lie between 0 and 16, not -1")
        self.fails(ctl_text(17, 0), 0.0, ["nparam"],
                   "ARFIMA: AR_p must lie between 0 and 16, not 17")
        self.fails(ctl_text(1, -2), 0.0, ["nparam"],
                   "ARFIMA: MA_q must lie between 0 and 100, not -2")
        self.fails("PhysicalUnit mm\nMA_q 0\n", 0.0, ["nparam"],
                   "Could not find label: AR_p")
        for d, want in [(None, "4\n"), (0.0, "3\n")]:
            r, _ = run_probe(ctl_text(2, 1), d, "nparam")
            self.assertEqual(r.stdout, want)

    def test_parameters_outside_the_stationary_region(self):
        # An inverse root must lie 1e-6 inside the unit circle (the zero
        # finder's accuracy); AR(1) has the inverse root AR_1 itself.
        for ar, modulus in [(1.2, "1.2"), (0.999999, "0.999999"),
                            (0.9999995, "0.9999995"), (-1.0, "1")]:
            with self.subTest(ar=ar):
                r = self.fails(ctl_text(1, 0), 0.0, ["cov", 5, ar],
                               "ARFIMA: the AR coefficients describe no "
                               "stationary process: an inverse root of the "
                               f"AR polynomial has modulus {modulus} (it "
                               "must be below 0.999999)\n")
        # just inside: AR(1), t[k] = phi^k/(1 - phi^2)
        phi = 0.9999985
        np.testing.assert_allclose(cov([phi], [], 0.0, 2, fixed_d=True),
                                   [1 / (1 - phi**2), phi / (1 - phi**2)],
                                   rtol=1e-8)
        self.fails(ctl_text(2, 0), 0.0, ["cov", 5, 1.9, -0.9],  # unit root
                   "ARFIMA: the AR coefficients describe no stationary process")
        self.fails(ctl_text(1, 0), None, ["cov", 5, 0.5, 0.6],
                   "ARFIMA: d = 0.6 gives no stationary process")
        self.fails(ctl_text(1, 1), None, ["cov", 5, 0.5, "nan", 0.2],
                   "ARFIMA: MA[1] is not a number: nan")

    def test_window_too_short(self):
        # AR order 2 needs 5 lags; 4 would read outside the tables.
        self.fails(ctl_text(2, 0), None, ["cov", 4, 0.5, 0.2, 0.3],
                   "ARFIMA: 4 epochs are too few for AR order 2; the "
                   "autocovariance needs at least 5")
        self.fails(ctl_text(3, 0), None, ["cov", 1, 0.5, 0.2, 0.1, 0.3],
                   "Very weird, -p+q+m-1 < 0!")
        # d = 0 has no such limit
        t = cov([0.5, 0.2], [], 0.0, 2, fixed_d=True)
        self.assertEqual(len(t), 2)

    def test_zero_finder_failure_message(self):
        # A NaN coefficient reaches the zero finder in the penalty.
        r, _ = run_probe(ctl_text(3, 0), 0.0, "penalty", 0.5, "nan", 0.1)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Could not find root of polynomial\n")


class ConsoleAndReport(unittest.TestCase):
    def test_spectrum_from_the_console_entry(self):
        ar, ma, d = [0.5, -0.4], [0.3], 0.2
        w = [0.01, 0.5, 1.0, 2.0, 3.1]
        r, _ = run_probe(ctl_text(2, 1), None, "G", *w,
                         stdin="0.5\n-0.4\n0.3\n0.2\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        head, rest = r.stdout.split("\n", 1)
        self.assertEqual(head, "Enter parameter value of AR[1]: "
                               "Enter parameter value of AR[2]: "
                               "Enter parameter value of MA[1]: "
                               "Enter fractional difference value of d: ")
        lines = rest.splitlines()
        self.assertEqual([float(l.split()[-1]) for l in lines[:4]],
                         [0.5, -0.4, 0.3, 0.2])  # written into the slice
        G = np.array([float(l[2:]) for l in lines[4:]])
        w = np.array(w)
        z = np.exp(1j * w)
        want = (abs(1 + 0.3 * z) ** 2 / abs(1 - 0.5 * z + 0.4 * z ** 2) ** 2
                * (2 * np.sin(w / 2)) ** (-2 * d))
        np.testing.assert_allclose(G, want, rtol=1e-12)

    def test_report(self):
        ctl = ctl_text(2, 1, "JSON yes\n")
        r, js = run_probe(ctl, None, "show", 1.5, 0.5, -0.25, 0.3, 0.2, "--",
                          0.01, 0.02, 0.03, 0.04)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "sigma     = 1.5 mm\n"
                                   "AR[1] =   0.5000 +/- 0.0100\n"
                                   "AR[2] =  -0.2500 +/- 0.0200\n"
                                   "MA[1] =   0.3000 +/- 0.0300\n"
                                   "d     =   0.2000 +/- 0.0400\n")
        self.assertIn('"sigma" : 1.5,\n', js)
        self.assertIn('"AR" : [0.5,-0.25],\n', js)
        self.assertIn('"MA" : [0.3],\n', js)
        # the last member written; the comma comes with a next member
        self.assertIn('"d" : 0.2\n}\n', js)
        # d fixed: no d line, and "d" is 0
        r, js = run_probe(ctl_text(1, 0, "JSON yes\n"), 0.0, "show", 2, 0.5,
                          "--", 0.01)
        self.assertEqual(r.stdout, "sigma     = 2 mm\n"
                                   "AR[1] =   0.5000 +/- 0.0100\n")
        self.assertIn('"MA" : [],\n', js)
        self.assertIn('"d" : 0\n}\n', js)


class Programs(unittest.TestCase):
    def test_noisecurve_with_ARMA_and_ARFIMA(self):
        for name, answers, d in [("ARMA", "1.5\n1\n1\n0.5\n0.3\n1\n", 0.0),
                                 ("ARFIMA", "1.5\n1\n1\n0.5\n0.3\n0.25\n1\n", 0.25)]:
            with tempfile.TemporaryDirectory() as tmp:
                with open(os.path.join(tmp, "noisecurve.ctl"), "w") as fp:
                    fp.write("PhysicalUnit mm\nNoiseModels %s\nAR_p 1\n"
                             "MA_q 1\n" % name)
                r = subprocess.run([NOISECURVE], cwd=tmp, input=answers,
                                   capture_output=True, text=True, timeout=120)
                self.assertEqual(r.returncode, 0, r.stderr)
                data = np.loadtxt(os.path.join(tmp, "noisecurve.out"))
            self.assertIn("%s:\nEnter parameter value of AR[1]: "
                          "Enter parameter value of MA[1]: " % name, r.stdout)
            fs = 1.0 / 3600.0
            f = data[1:, 0]
            z = np.exp(2j * np.pi * f / fs)
            want = (2 * 1.5 ** 2 / fs * abs(1 + 0.3 * z) ** 2 /
                    abs(1 - 0.5 * z) ** 2 * (2 * np.sin(np.pi * f / fs)) ** (-2 * d))
            np.testing.assert_allclose(data[1:, 1], want, rtol=2e-6)

    def test_stepprobe_estimates_an_AR1_series(self):
        # 600 days of AR(1) noise with phi = 0.6 (unit innovations) on a
        # trend: the estimate lies within three standard errors
        # (sqrt((1 - phi^2)/n) = 0.033).
        rng = np.random.default_rng(7)
        e = rng.normal(size=800)
        x = np.zeros(800)
        for i in range(1, 800):
            x[i] = 0.6 * x[i - 1] + e[i]
        x = x[200:]
        series = "".join("%.1f %.6f\n" % (55000 + i, 1.0 + 0.002 * i + x[i])
                         for i in range(600))
        ctl = ("DataFile series.mom\nDataDirectory .\ninterpolate no\n"
               "PhysicalUnit mm\nDegreePolynomial 1\nseasonalsignal no\n"
               "halfseasonalsignal no\nestimateoffsets yes\n"
               "NoiseModels ARMA\nAR_p 1\nMA_q 0\nOutputFile fit.mom\n"
               "LikelihoodMethod AmmarGrag\n")
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "series.mom"), "w") as fp:
                fp.write(series)
            with open(os.path.join(tmp, "test.ctl"), "w") as fp:
                fp.write(ctl)
            env = dict(os.environ, OMP_NUM_THREADS="2")
            r = subprocess.run([STEPPROBE, "test.ctl"], cwd=tmp, env=env,
                               stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=300)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(os.path.exists(os.path.join(tmp, "stepprobe.out")))
        m = re.search(r"^ARMA:\nfraction  = 1\.00000\nsigma     = [\d.]+ mm\n"
                      r"AR\[1\] = +(-?\d\.\d{4}) \+/- (\d\.\d{4})\n", r.stdout,
                      re.M)
        self.assertIsNotNone(m, r.stdout)
        self.assertLess(abs(float(m.group(1)) - 0.6), 0.1)

        # The same series with fixed parameters, ARFIMA slice [AR, d].
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "series.mom"), "w") as fp:
                fp.write(series)
            with open(os.path.join(tmp, "test.ctl"), "w") as fp:
                fp.write(ctl.replace("ARMA", "ARFIMA") + "TrueParams 0.6 0.1\n")
            r = subprocess.run([STEPPROBE, "test.ctl"], cwd=tmp, env=env,
                               stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=300)
            self.assertEqual(r.returncode, 0, r.stderr)
            # a non-stationary TrueParams lies outside the region that the
            # estimator accepts (inverse roots up to 0.99) and is refused
            # before any solve
            with open(os.path.join(tmp, "test.ctl"), "w") as fp:
                fp.write(ctl.replace("ARMA", "ARFIMA") + "TrueParams 1.3 0.1\n")
            r = subprocess.run([STEPPROBE, "test.ctl"], cwd=tmp, env=env,
                               stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=300)
            self.assertEqual(r.returncode, 1)
            self.assertEqual("TrueParams value 0 (AR[1] of ARFIMA) is 1.3: the "
                             "AR polynomial has an inverse root of modulus "
                             "1.3, outside the region the estimator accepts: "
                             "moduli up to 0.99\n", r.stderr)

    def run_sea_level(self, extra):
        """stepprobe, White + ARFIMA(1,d,0), on the monthly Marseille series
        (1658 months, 57 missing): exit status, console, criteria."""
        ctl = ("DataFile marseille.rlrdata\nDataDirectory %s\n"
               "OutputFile fit.mom\ninterpolate no\nPhysicalUnit mm\n"
               "NoiseModels White ARFIMA\nAR_p 1\nMA_q 0\n"
               "DegreePolynomial 1\nseasonalsignal yes\n"
               "halfseasonalsignal yes\nestimateoffsets yes\n%s"
               % (EXAMPLES, extra))
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "test.ctl"), "w") as fp:
                fp.write(ctl)
            env = dict(os.environ, OMP_NUM_THREADS="2",
                       OMP_WAIT_POLICY="passive")
            r = subprocess.run([STEPPROBE, "test.ctl"], cwd=tmp, env=env,
                               stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=300)
            self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr)
            criteria = np.loadtxt(os.path.join(tmp, "stepprobe.out"))
        return r.stdout, criteria

    def test_stepprobe_White_ARFIMA_on_sea_level(self):
        # The simplex drives AR towards 0 (values like 5.6e-17), where the
        # autocovariance used to lose its last lag and the run ended.
        with open(os.path.join(EXAMPLES, "marseille.rlrdata")) as fp:
            observed = sum(1 for line in fp
                           if int(line.split(";")[1]) != -99999
                           and int(line.split(";")[3]) == 0)
        out, criteria = self.run_sea_level("")
        m = re.search(r"^ARFIMA:\nfraction  = [\d.]+\nsigma     = [\d.]+ mm\n"
                      r"AR\[1\] = +(-?\d\.\d{4}) \+/- +(?:[\d.]+|nan)\n"
                      r"d     = +(-?\d\.\d{4}) \+/- +(?:[\d.]+|nan)\n", out, re.M)
        self.assertIsNotNone(m, out)
        self.assertLessEqual(abs(float(m.group(1))), 0.99)
        self.assertTrue(-0.999 <= float(m.group(2)) <= 0.499)
        # every observed epoch after the first has its criterion
        self.assertEqual(criteria.shape, (observed - 1, 2))
        self.assertTrue(np.all(np.isfinite(criteria)))

        # Fixed parameters: AR = 5.6e-17 and 1e-12 give the criteria of
        # AR = 0 (fractional noise) to the printed digits, since the
        # likelihood moves by about N |AR| (1e-9 at most).
        runs = [self.run_sea_level("TrueParams 0.5 %r 0.2\n" % a)
                for a in (0.0, 5.6e-17, 1e-12)]
        bic = [float(re.search(r"^StepProbe BIC_c =([\d.]+)$", o, re.M).group(1))
               for o, _ in runs]
        for (_, c), b in zip(runs[1:], bic[1:]):
            self.assertLessEqual(abs(b - bic[0]), 2e-5)
            np.testing.assert_allclose(c, runs[0][1], rtol=0, atol=2e-6)

    def test_stepprobe_criterion_is_smooth_where_d_leaves_0(self):
        # Fixed parameters with AR 0.95 and d = -1.01e-7, 0, 1.01e-7 and
        # 2.02e-7; the values of d below 1e-7 go to the exact ARMA formula.
        # The criterion changes by about 7e-5 per step of d (its slope is
        # some 700 per unit of d) and its curvature is negligible over
        # 3e-7, so its second differences vanish up to the rounding of the
        # five printed decimals (at most 2e-5). The autocovariance for
        # d != 0 once lost eps N/|d| of t[0] and put 4e-4 into them.
        bic = []
        for d in (-1.01e-7, 0.0, 1.01e-7, 2.02e-7):
            out, _ = self.run_sea_level("TrueParams 0.5 0.95 %r\n" % d)
            bic.append(float(re.search(r"^BIC_c +=(-?[\d.]+)$", out,
                                       re.M).group(1)))
        self.assertLess(np.max(np.abs(np.diff(bic, 2))), 2.5e-5, bic)


if __name__ == "__main__":
    unittest.main()
