"""The polynomial zero finder and the Gauss hypergeometric function, driven
through tests/tools/numerics_probe.

Truths: mpmath.polyroots (40 digits) for the zeros, mpmath.hyp2f1 for 2F1,
the closed form 2F1(1, 1; 2; z) = -ln(1 - z)/z, and reference values of the
A&S transformations from mpmath.hyp2f1 (a = 1.2, b = 1, c = 1.6), 13 digits.

The finder's convergence tests use single-precision constants (RPOLY's eta
is FLT_EPSILON = 1.2e-7), so a simple zero comes out to about 1e-7 relative
(times the zero's condition), not to double precision; the tolerances say
so. The zeros of a cluster of multiplicity k scatter by about eta^(1/k),
while their mean stays as accurate as a simple zero.
"""
import math
import os
import subprocess
import unittest

import mpmath

mpmath.mp.dps = 40
PROBE = os.path.join(os.environ["TOOLS_DIR"], "numerics_probe")


def probe(*args, expect_ok=True):
    r = subprocess.run([PROBE] + [str(a) for a in args], capture_output=True,
                       text=True, timeout=120, stdin=subprocess.DEVNULL)
    if expect_ok and r.returncode != 0:
        raise AssertionError("probe failed: %s" % r.stderr)
    return r


def zeros(coefficients, command="roots"):
    """Status, count and the zeros of sum c_i x^i, in the finder's order."""
    lines = probe(command, *[repr(float(c)) for c in coefficients]).stdout.split("\n")
    status, count = int(lines[0]), int(lines[1])
    z = [complex(*map(float, l.split())) for l in lines[2:] if l]
    return status, count, z


def reference_zeros(coefficients):
    # polyroots takes the highest power first.
    return [complex(r) for r in
            mpmath.polyroots(list(reversed(coefficients)), maxsteps=2000,
                             extraprec=400)]


def poly_from_zeros(zs):
    c = [mpmath.mpc(1)]
    for z in zs:
        c = [mpmath.mpc(0)] + c
        for i in range(len(c) - 1):
            c[i] -= z * c[i + 1]
    return [float(mpmath.re(x)) for x in c]


class Zeros(unittest.TestCase):
    def match(self, got, want, rtol):
        """Every reference zero has its own computed zero within rtol."""
        self.assertEqual(len(got), len(want))
        left = list(got)
        for w in want:
            best = min(left, key=lambda g: abs(g - w))
            self.assertLess(abs(best - w), rtol * max(1.0, abs(w)), (got, want))
            left.remove(best)

    def test_simple_real_and_complex_zeros(self):
        # Each zero found by iteration carries the single-precision error
        # of its test, and deflation passes it on to the later ones: about
        # 1e-6 for a few zeros, some 1e-5 for six or seven.
        table = [
            ([0.5, -2.0, 3.0], 1e-9),  # quadratic remainder: exact formula
            ([1 + 2j, 1 - 2j, -0.5], 1e-6),
            ([0.3 + 0.4j, 0.3 - 0.4j, -1.5 + 0.2j, -1.5 - 0.2j, 4.0], 1e-5),
            ([-0.1, 0.7, 2.5, -3.5, 6.0, 0.2 + 3j, 0.2 - 3j], 1e-4),
            ([0.9 + 0.1j, 0.9 - 0.1j, -0.8, 0.4 + 0.7j, 0.4 - 0.7j, 1.7], 1e-4),
        ]
        for zs, rtol in table:
            c = poly_from_zeros(zs)
            status, count, got = zeros(c)
            self.assertEqual((status, count), (0, len(zs)))
            self.match(got, reference_zeros(c), rtol)

    def test_zeros_at_the_origin_come_first_and_exactly(self):
        # x^3 (x - 2)(x^2 + 1)
        c = poly_from_zeros([0, 0, 0, 2, 1j, -1j])
        status, count, got = zeros(c)
        self.assertEqual((status, count), (0, 6))
        self.assertEqual(got[:3], [0j, 0j, 0j])
        self.match(got[3:], [z for z in reference_zeros(c) if abs(z) > 0.5],
                   1e-7)

    def test_clustered_zeros(self):
        # A triple zero at 1 beside a simple one at 3, and two complex pairs
        # 1e-3 apart beside -2: each cluster member within about
        # eta^(1/k), the cluster's mean and the simple zero to 1e-6.
        for cluster, single, spread in [([1, 1, 1], 3.0, 1e-2),
                                        ([0.5 + 0.3j, 0.5 - 0.3j, 0.501 + 0.3j,
                                          0.501 - 0.3j], -2.0, 1e-3)]:
            c = poly_from_zeros(cluster + [single])
            status, count, got = zeros(c)
            self.assertEqual((status, count), (0, len(cluster) + 1))
            want = reference_zeros(c)
            simple = min(got, key=lambda g: abs(g - single))
            self.assertLess(abs(simple - single), 1e-6)
            got.remove(simple)
            want.remove(min(want, key=lambda w: abs(w - single)))
            self.match(got, want, spread)
            self.assertLess(abs(sum(got) - sum(want)) / len(got), 1e-6)

    def test_largest_zero_comes_last(self):
        # What the ARFIMA component relies on when it drops the inverse root
        # of a vanishing last AR coefficient: 1 - 0.6 z + 0.05 z^2 + 1e-8 z^3.
        c = [1.0, -0.6, 0.05, 1e-8]
        status, count, got = zeros(c)
        self.assertEqual((status, count), (0, 3))
        self.match(got, reference_zeros(c), 1e-6)
        self.assertEqual(max(range(3), key=lambda i: abs(got[i])), 2)

    def test_remainder_of_the_last_pass_is_solved(self):
        # -3.9e13 x^3 - 3.2e-3 x^2 - 4.7e-6 x + 4.5e-10: zeros of modulus
        # 2.25e-8 beside coefficients of very different size. The first two
        # passes of shifts find nothing, the third finds one zero; the
        # quadratic left over is then solved directly instead of giving up
        # with the pass count used up.
        c = [4.4950741701851968e-10, -4.679084732249684e-06,
             -0.0031781895726289214, -39405634558336.625]
        status, count, got = zeros(c, command="finder")
        self.assertEqual((status, count), (0, 3))
        want = reference_zeros(c)
        self.match([g / 2.25e-8 for g in got], [w / 2.25e-8 for w in want],
                   1e-6)

    def test_tiny_coefficients_are_scaled(self):
        # 1e-40 (x - 1)(x - 2)(x - 3)(x - 4): moduli far below single range.
        # Through the finder itself: Polynomial would trim all of them.
        c = [1e-40 * x for x in poly_from_zeros([1, 2, 3, 4])]
        status, count, got = zeros(c, command="finder")
        self.assertEqual((status, count), (0, 4))
        self.match(got, [1, 2, 3, 4], 1e-4)

    def test_trimmed_leading_coefficients(self):
        # Through Polynomial: 1e-17 x^3 is dropped, two zeros remain and the
        # last entry is not written; the finder itself keeps the degree.
        status, count, got = zeros([2.0, -3.0, 1.0, 1e-17])
        self.assertEqual((status, count), (0, 2))
        self.assertEqual(got[:2], [1, 2])
        self.assertTrue(math.isnan(got[2].real))
        status, count, got = zeros([2.0, -3.0, 0.0], command="finder")
        self.assertEqual(status, 1)  # ZERO_LEADING_COEFFICIENT
        status, count, got = zeros([1.0, -1e-17, 1e-18])
        self.assertEqual((status, count), (2, -1))  # CONSTANT_POLYNOMIAL


def hyp(method, a, b, c, z, expect_ok=True):
    args = []
    for x in (a, b, c, z):
        x = complex(x)
        args += [repr(x.real), repr(x.imag)]
    r = probe("hyp", method, *args, expect_ok=expect_ok)
    if not expect_ok:
        return r
    return complex(*map(float, r.stdout.split()))


def mp_hyp2f1(a, b, c, z):
    return complex(mpmath.hyp2f1(a, b, c, mpmath.mpc(complex(z))))


class Hypergeometric(unittest.TestCase):
    # The series stop when two successive relative changes are below 1e-10;
    # the tail left out is then about 1e-10 |w|/(1 - |w|) of the sum, a few
    # 1e-10 for the arguments below and 2e-9 for the recurrence at 0.95.
    def close(self, got, want, rtol):
        self.assertLess(abs(got - want), rtol * abs(want), (got, want))

    def test_every_case_against_mpmath(self):
        # (case, a, b, c, z, mpmath value to 13 digits or None)
        table = [
            ("large parameter: recurrence", 35.3, 1, 36.1, 0.95, None, 1e-8),
            ("large parameter, complex z", 35.3, 1, 36.1, 0.5 + 0.7j, None),
            ("series", 1.2, 1, 1.6, 0.5, None),
            ("series, complex a", 0.3 + 0.2j, 1, 1.6, -0.4 + 0.3j, None),
            ("series, slow: differential equation", 1.2, 1, 1.6, 0.89, None),
            ("A&S 15.3.6", 1.2, 1, 1.6, 0.95, 7.978920222442),
            ("A&S 15.3.4 (Pfaff)", 1.2, 1, 1.6, -0.95, 0.600135912223),
            ("A&S 15.3.8", 1.2, 1, 1.6, 2 + 2j,
             -0.01726469354602 + 0.5919334809202j),
            ("A&S 15.3.9", 1.2, 1, 1.6, 1 + 0.95j,
             0.4252733711399 + 1.011628174003j),
            ("A&S 15.3.6, d-like parameters", 3.3, 1, 3.7, 0.97 + 0.05j, None),
        ]
        for case, a, b, c, z, quoted, *rtol in table:
            with self.subTest(case=case):
                got = hyp("compute", a, b, c, z)
                self.close(got, mp_hyp2f1(a, b, c, z), (rtol or [1e-9])[0])
                if quoted is not None:
                    self.close(got, quoted, 1e-10)

    def test_z_near_zero_is_one_for_any_parameters(self):
        self.assertEqual(hyp("compute", 100, 200, -0.5, 5e-9), 1)

    def test_closed_form(self):
        # 2F1(1, 1; 2; z) = -ln(1 - z)/z: the series, its single-fraction
        # form directly, and the Pfaff transformation (z = -3).
        for z in [0.5, -0.7, 0.3 + 0.4j, -3.0]:
            want = -complex(mpmath.log(1 - mpmath.mpc(z))) / z
            self.close(hyp("compute", 1, 1, 2, z), want, 1e-9)
        self.close(hyp("single", 1, 1, 2, 0.5), 2 * math.log(2), 1e-10)

    def test_fall_back_to_the_differential_equation(self):
        # At z = 0.89 the single fraction overflows before it converges.
        r = hyp("single", 1.2, 1, 1.6, 0.89, expect_ok=False)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr,
                         "HyperGeo::singlefraction2F1 - a1,b1,c1 become infinite\n")
        self.close(hyp("rk4", 1.2, 1, 1.6, 0.89), mp_hyp2f1(1.2, 1, 1.6, 0.89),
                   1e-9)
        # _2F1 falls back silently.
        r = hyp("_2F1", 1.2, 1, 1.6, 0.89, expect_ok=False)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.close(complex(*map(float, r.stdout.split())),
                   mp_hyp2f1(1.2, 1, 1.6, 0.89), 1e-9)

    def test_series_window(self):
        # |c| < 1 admits |a| up to 50; |c| >= 1 only up to 30.
        self.close(hyp("_2F1", 40, 1, 0.5, 0.01), mp_hyp2f1(40, 1, 0.5, 0.01),
                   1e-9)
        r = hyp("_2F1", 40, 1, 2, 0.01, expect_ok=False)
        self.assertEqual((r.returncode, r.stderr), (1, "Am giving up...\n"))
        r = hyp("_2F1", 1, 1, 2, 0.9, expect_ok=False)
        self.assertEqual((r.returncode, r.stderr),
                         (1, "HyperGeo::_2F1 - abs(z)>0.9!\n"))

    def test_no_method_left(self):
        ang = math.radians(60)
        for a, b, c, z in [(1.2, 1, 1.6, 0.95 * complex(math.cos(ang), math.sin(ang))),
                           (0.5, 1, 2.5, 0.95),  # c - a - b = 1
                           (1, 1, 2, 0.95)]:     # c - a - b = 0
            r = hyp("compute", a, b, c, z, expect_ok=False)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stdout, "")
            self.assertEqual(r.stderr,
                             "HyperGeo::compute - Another method is needed\n")

    def test_recurrence_gives_up(self):
        r = hyp("compute", 30, 1, 1.6, 1.5, expect_ok=False)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "a=(30,0), b=(1,0), c=(1.6,0), z=(1.5,0)\n"
                                   "HyperGeo::TaylorB - too many iterations!\n")

    def test_integer_test_and_log_gamma(self):
        for x, want in [(2.999999999999, 0), (-2.999999999999, 0),
                        (3.000000000001, 1), (-3.000000000001, 1), (0.5, 0)]:
            self.assertEqual(probe("is_integer", repr(x)).stdout, "%d\n" % want)
        for x, sign in [(2.5, 0.0), (-0.5, math.pi), (-1.5, 0.0), (-2.5, math.pi)]:
            re, im = map(float, probe("lngamma", x, 0).stdout.split())
            self.assertAlmostEqual(re, float(mpmath.log(abs(mpmath.gamma(x)))),
                                   places=13)
            self.assertEqual(im, sign)
        r = probe("lngamma", 1, 0.5, expect_ok=False)
        self.assertEqual((r.returncode, r.stderr),
                         (1, "z has non-zero imaginary part: (1,0.5)\n"))


if __name__ == "__main__":
    unittest.main()
