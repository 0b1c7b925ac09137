"""Noise components and the combined noise model, driven through
tools/noise_probe: power-law autocovariance against its Gamma closed form
(mpmath) and against the integral of its spectrum (scipy), Parseval, the
impulse response, the fraction layout, the penalties, the console entry,
the report text and the fatal paths."""
import json
import math
import os
import subprocess
import tempfile
import unittest

import mpmath
import numpy as np
from scipy import integrate, special

PROBE = os.path.join(os.environ["TOOLS_DIR"], "noise_probe")


def run(control_text, args, stdin_text=None, files=None):
    """Runs the probe with its control file in a fresh folder; returns the
    completed process and the results file text (None when absent)."""
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "probe.ctl"), "w") as f:
            f.write(control_text)
        for name, text in (files or {}).items():
            with open(os.path.join(tmp, name), "w") as f:
                f.write(text)
        r = subprocess.run(
            [PROBE, "probe.ctl", *[str(a) for a in args]], cwd=tmp,
            input=stdin_text if stdin_text is not None else "",
            capture_output=True, text=True, timeout=60)
        path = os.path.join(tmp, "noise_probe.json")
        text = open(path).read() if os.path.exists(path) else None
        return r, text


def control(names, extra=""):
    return "PhysicalUnit mm\nNoiseModels " + " ".join(names) + "\n" + extra


def numbers(text):
    return [float(x) for x in text.split()]


def component(d, *op, stdin_text=None):
    """One Powerlaw component alone (d 'nan' = estimated) or White."""
    name, arg = ("White", "0") if d is None else ("Powerlaw", d)
    r, _ = run(control(["White"]), ["component", name, arg, *op], stdin_text)
    if r.returncode != 0:
        raise AssertionError(r.stderr)
    return r.stdout


def powerlaw_acov(d, m):
    """gamma(k) = Gamma(1-2d) Gamma(k+d) / (Gamma(1-d) Gamma(d) Gamma(k+1-d));
    rgamma(d) makes d = 0 give the white [1, 0, 0, ...]."""
    mpmath.mp.dps = 30
    d = mpmath.mpf(d)
    c = mpmath.gamma(1 - 2 * d)
    out = [c / mpmath.gamma(1 - d) ** 2]
    for k in range(1, m):
        out.append(c * mpmath.gamma(k + d) * mpmath.rgamma(d)
                   / (mpmath.gamma(1 - d) * mpmath.gamma(k + 1 - d)))
    return [float(x) for x in out]


def spectrum_mean_nodes(d, n=60):
    """Gauss-Jacobi rule for (1/pi) int_0^pi G(w) dw where G ~ w^(-2d) at 0:
    w = pi (1+x)/2 and the weight (1+x)^(-2d) absorbs the singularity, so
    the rule is exact to rounding for the smooth remainder."""
    x, wts = special.roots_jacobi(n, 0.0, -2.0 * d)
    w = math.pi * (1.0 + x) / 2.0
    scale = (math.pi / 2.0) ** (1.0 - 2.0 * d) / math.pi
    return w, wts * scale * w ** (2.0 * d)


class PowerlawAutocovariance(unittest.TestCase):
    def test_matches_gamma_closed_form(self):
        for d in ["-0.45", "-0.3", "-0.1", "0", "0.1", "0.25", "0.4", "0.49"]:
            got = numbers(component("nan", "cov", 40, d))
            want = powerlaw_acov(d, 40)
            np.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-15,
                                       err_msg="d=" + d)

    def test_fixed_d_and_single_lag(self):
        # Part's example: d = 0.25 gives 1.18034, 0.39345, 0.28103.
        got = numbers(component("0.25", "cov", 3, "nan"))
        np.testing.assert_allclose(got, powerlaw_acov("0.25", 3), rtol=1e-13)
        self.assertEqual(len(numbers(component("0.25", "cov", 1, "nan"))), 1)

    def test_matches_integral_of_spectrum_for_negative_d(self):
        # gamma(k) = (1/pi) int_0^pi (2 sin(w/2))^(-2d) cos(k w) dw.
        for d in [-0.4, -0.2]:
            got = numbers(component("nan", "cov", 6, d))
            for k in range(6):
                val, _ = integrate.quad(
                    lambda w: (2 * math.sin(w / 2)) ** (-2 * d)
                    * math.cos(k * w), 0, math.pi, epsabs=1e-13)
                self.assertAlmostEqual(got[k], val / math.pi, places=10)

    def test_white(self):
        self.assertEqual(numbers(component(None, "cov", 5, "0")),
                         [1, 0, 0, 0, 0])
        self.assertEqual(numbers(component(None, "cov", 1, "0")), [1])


class Spectra(unittest.TestCase):
    def test_parseval_mean_of_spectrum_is_variance(self):
        for d in ["-0.4", "-0.1", "0", "0.25", "0.45"]:
            w, weights = spectrum_mean_nodes(float(d))
            G = np.array(numbers(component(d, "G", *w)))
            var = numbers(component(d, "cov", 1, "nan"))[0]
            self.assertAlmostEqual(float(weights @ G), var, places=9,
                                   msg="d=" + d)
        w, weights = spectrum_mean_nodes(0.0)
        G = np.array(numbers(component(None, "G", *w)))
        self.assertAlmostEqual(float(weights @ G), 1.0, places=12)

    def test_closed_forms(self):
        # G(pi) = 4^(-d); random walk 1/(4 sin^2(w/2)); white 1.
        G = numbers(component("0.3", "G", math.pi))[0]
        self.assertAlmostEqual(G, 4 ** -0.3, places=14)
        w = [0.1, 1.0, 2.5]
        np.testing.assert_allclose(numbers(component("1", "G", *w)),
                                   [1 / (4 * math.sin(x / 2) ** 2) for x in w],
                                   rtol=1e-14)
        self.assertEqual(numbers(component(None, "G", *w)), [1, 1, 1])

    def test_estimated_d_is_asked_for(self):
        out = component("nan", "G", math.pi, stdin_text="0.2\n")
        self.assertTrue(out.startswith("Enter value of fractional difference d:\n"))
        self.assertAlmostEqual(numbers(out.split(":", 1)[1])[0], 4 ** -0.2, 14)


class ImpulseResponse(unittest.TestCase):
    def test_gamma_ratio_coefficients(self):
        # h_i = Gamma(i+d)/(Gamma(d) i!) = poch(d, i)/i!.
        for d in [-0.3, 0.2, 0.5, 1.0]:
            h = numbers(component(str(d), "impulse", 30))
            want = [special.poch(d, i) / math.factorial(i) for i in range(30)]
            np.testing.assert_allclose(h, want, rtol=1e-12, atol=1e-16)
        self.assertEqual(numbers(component("0.5", "impulse", 4)),
                         [1, 0.5, 0.375, 0.3125])
        self.assertEqual(numbers(component("1", "impulse", 4)), [1, 1, 1, 1])
        self.assertEqual(numbers(component(None, "impulse", 3)), [1, 0, 0])

    def test_filter_reproduces_autocovariance(self):
        # sum_s h_s h_{s+k} -> gamma(k); for d = -0.3 the tail falls off as
        # s^(2d-1), far below the tolerance after 4000 terms.
        h = np.array(numbers(component("-0.3", "impulse", 4000)))
        gamma = numbers(component("-0.3", "cov", 4, "nan"))
        for k in range(4):
            self.assertAlmostEqual(float(h[: len(h) - k] @ h[k:]), gamma[k],
                                   places=5)


class Penalties(unittest.TestCase):
    def test_powerlaw_penalty(self):
        for x, cost, clamped in [(0.6, 1.01e7, 0.499), (-0.7, 2e7, -0.5),
                                 (0.499, 0.0, 0.499), (-0.5, 0.0, -0.5)]:
            got = numbers(component("nan", "penalty", x))
            self.assertAlmostEqual(got[0], cost, delta=1e-6 * cost + 1e-9)
            self.assertEqual(got[1], clamped)
        # A fixed d has no slice: no cost, nothing written.
        self.assertEqual(numbers(component("0.6", "penalty", 7)), [0, 7])
        self.assertEqual(numbers(component("0.6", "nparam")), [0])
        self.assertEqual(numbers(component("nan", "nparam")), [1])

    def test_angle_penalties(self):
        ctl = control(["White", "White", "Powerlaw"])
        cases = [([-0.1, 0.5, 0.1], 1e7, [0, 0.5, 0.1]),
                 ([1.2, 0.5, 0.1], 2e7, [1, 0.5, 0.1]),
                 ([0.5, 1.2, 0.1], 0.0, [0.5, 1.2, 0.1]),
                 ([0.5, -0.2, 0.7], 2e7 + 2.01e7, [0.5, 0, 0.499])]
        for p, cost, clamped in cases:
            r, _ = run(ctl, ["penalty", *p])
            self.assertEqual(r.returncode, 0, r.stderr)
            got = numbers(r.stdout.split("\n", 3)[3])
            self.assertAlmostEqual(got[0], cost, delta=1e-6 * cost + 1e-9)
            self.assertEqual(got[1:], clamped)


class FractionLayout(unittest.TestCase):
    @staticmethod
    def angles_from_fractions(f):
        """Inverse of f(i) = (prod_k<i sin a_k * cos a_i)^2, theta = 2a/pi."""
        theta, rest = [], 1.0
        for fi in f[:-1]:
            c2 = min(1.0, fi / rest) if rest > 0 else 1.0
            theta.append(2 / math.pi * math.acos(math.sqrt(c2)))
            rest -= fi
        return theta

    def fractions(self, names, theta):
        r, _ = run(control(names), ["fractions", len(names), *theta])
        self.assertEqual(r.returncode, 0, r.stderr)
        return numbers(r.stdout.split("\n", len(names))[len(names)])

    def test_fractions_back_from_angles(self):
        rng = np.random.default_rng(7)
        names = ["White"] * 5
        for f in rng.dirichlet(np.ones(5), size=4):
            got = self.fractions(names, self.angles_from_fractions(f))
            np.testing.assert_allclose(got, f, atol=1e-12)

    def test_any_angles_give_fractions_summing_to_one(self):
        rng = np.random.default_rng(11)
        for n in [2, 3, 5]:
            theta = rng.uniform(-0.5, 2.5, n - 1)
            got = self.fractions(["White"] * n, theta)
            self.assertTrue(all(x >= 0 for x in got))
            self.assertAlmostEqual(sum(got), 1.0, places=14)

    def test_three_components(self):
        t0, t1 = 0.3, 0.8
        c = lambda t: math.cos(math.pi * t / 2) ** 2
        s = lambda t: math.sin(math.pi * t / 2) ** 2
        got = self.fractions(["White"] * 3, [t0, t1])
        np.testing.assert_allclose(got, [c(t0), s(t0) * c(t1), s(t0) * s(t1)],
                                   atol=1e-15)
        self.assertEqual(self.fractions(["White"], []), [1.0])

    def test_covariance_is_weighted_sum(self):
        theta, d = 0.37, 0.15
        r, _ = run(control(["White", "Powerlaw"]), ["covariance", 4, theta, d])
        self.assertEqual(r.returncode, 0, r.stderr)
        got = numbers(r.stdout.split("\n", 2)[2])
        f0 = math.cos(math.pi * theta / 2) ** 2
        want = (1 - f0) * np.array(powerlaw_acov(d, 4)) + f0 * np.eye(4)[0]
        np.testing.assert_allclose(got, want, rtol=1e-13, atol=1e-15)


class ModelList(unittest.TestCase):
    def test_list_and_layout(self):
        cases = [(["White", "Flicker"], "", 1), (["White"], "", 0),
                 (["Powerlaw"], "", 1), (["Powerlaw"], "kappa_fixed -0.6\n", 0),
                 (["RandomWalk", "Powerlaw", "White"], "", 3)]
        for names, extra, nnoise in cases:
            r, _ = run(control(names, extra), ["nnoise"])
            self.assertEqual(r.returncode, 0, r.stderr)
            listing = "".join(f"{i}) {n}\n" for i, n in enumerate(names))
            self.assertEqual(r.stdout, listing + f"{nnoise}\n")

    def test_kappa_fixed_sets_d(self):
        r, _ = run(control(["Powerlaw"], "kappa_fixed -0.6\n"),
                   ["covariance", 3])
        self.assertEqual(r.returncode, 0, r.stderr)
        np.testing.assert_allclose(numbers(r.stdout.split("\n", 1)[1]),
                                   powerlaw_acov("0.3", 3), rtol=1e-13)

    def test_fatal_paths(self):
        six = ["White"] * 6
        cases = [
            (control(["white"]), "0) white\n", "Unknown noise model: white\n"),
            (control(six), "".join(f"{i}) White\n" for i in range(6)),
             "Only up to 5 noise models can be specified!\n"),
            (control([]), "", "No noise model was specified!\n"),
            ("PhysicalUnit mm\n", "", "Could not find label: NoiseModels\n"),
            ("NoiseModels White\n", "", "Could not find label: PhysicalUnit\n"),
        ]
        for ctl, out, err in cases:
            r, _ = run(ctl, ["nnoise"])
            self.assertEqual(r.returncode, 1, ctl)
            self.assertEqual(r.stdout, out)
            self.assertEqual(r.stderr, err)

    def test_more_names_than_the_table_holds(self):
        # The table holds 15 names; longer lists are refused like six names
        # are: every name listed, then the count message, nothing built.
        for count in [15, 16, 40]:
            names = ["Powerlaw", "Bogus"] * (count // 2) + ["White"] * (count % 2)
            r, _ = run(control(names), ["nnoise"])
            self.assertEqual(r.returncode, 1, count)
            self.assertEqual(r.stdout, "".join(f"{i}) {n}\n"
                                               for i, n in enumerate(names)))
            self.assertEqual(r.stderr,
                             "Only up to 5 noise models can be specified!\n")

    def test_nonstationary_d_ends_the_run(self):
        for names, extra, d in [(["Flicker"], "", "0.5"),
                                (["White", "RandomWalk"], "", "1"),
                                (["Powerlaw"], "kappa_fixed -1.2\n", "0.6")]:
            r, _ = run(control(names, extra), ["covariance", 3, 0.5])
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr, "d is outside its possible range: "
                             + d + "\n")


class ConsoleEntry(unittest.TestCase):
    def test_prompts_and_spectrum(self):
        r, _ = run(control(["White", "Powerlaw"]), ["spectrum", math.pi],
                   "0.5\n0.7\n0.3\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        head, rest = r.stdout.split("\n=== parameters\n")
        self.assertEqual(head, "0) White\n1) Powerlaw\n"
                         "Enter fraction for model White: "
                         "Enter fraction for model Powerlaw: \n"
                         "White:\n\nPowerlaw:\n"
                         "Enter value of fractional difference d:")
        params, G = rest.split("=== spectrum\n")
        self.assertEqual(numbers(params), [0, 0.3])  # angle untouched
        self.assertAlmostEqual(numbers(G)[0], 0.5 + 0.7 * 4 ** -0.3, places=14)

    def test_fixed_component_asks_nothing(self):
        r, _ = run(control(["Flicker", "Powerlaw"]), ["spectrum", 1.0],
                   "1\n2\n0.1\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.count("Enter value of fractional difference"), 1)
        self.assertIn("\nFlicker:\n\nPowerlaw:\nEnter value", r.stdout)
        G = numbers(r.stdout.split("=== spectrum\n")[1])[0]
        two_sin = 2 * math.sin(0.5)
        self.assertAlmostEqual(G, two_sin ** -1.0 + 2 * two_sin ** -0.2, 13)

    def test_unreadable_answers_end_the_run(self):
        for answers in ["-0.1\n1\n0.2\n", "nan\n1\n0.2\n", "abc\n",
                        "0.5\n0.5\nx\n", ""]:
            r, _ = run(control(["White", "Powerlaw"]), ["spectrum", 1.0],
                       answers)
            self.assertEqual(r.returncode, 1, answers)
            self.assertNotIn("=== parameters", r.stdout)
            self.assertTrue(r.stderr.strip(), answers)


MOM = "# sampling period 1.0\n" + "".join(
    f"{55000 + i:.1f} {0.1 * i:.1f}\n" for i in range(10))


def report_control(names):
    return control(names, "JSON yes\nDataFile daily.mom\nDataDirectory ./\n"
                   "interpolate no\n")


class Report(unittest.TestCase):
    def test_white_flicker_text_and_results(self):
        sigma, theta = 1.234567, 0.5
        r, text = run(report_control(["White", "Flicker"]),
                      ["show", sigma, theta, "--", 0.01],
                      files={"daily.mom": MOM})
        self.assertEqual(r.returncode, 0, r.stderr)
        s = sigma * math.sqrt(0.5)
        # Daily sampling: T = 1/365.25 yr; sigma/T^(d/2) with d = 0.5.
        s_yr = s * 365.25 ** 0.25
        expected = ("\nNoise models\n------------\n"
                    "White:\nfraction  = 0.50000\n"
                    f"sigma     = {s:.5f} mm\nNo noise parameters to show\n\n"
                    "Flicker:\nfraction  = 0.50000\n"
                    f"sigma     = {s_yr:.5f} mm/yr^0.25000\n"
                    "d         = 0.5000 (fixed)\n"
                    "kappa     = -1.0000 (fixed)\n\n")
        self.assertEqual(r.stdout.split("=== report\n")[1], expected)
        doc = json.loads(text)["NoiseModel"]
        self.assertEqual(list(doc), ["White", "Flicker"])
        self.assertEqual(list(doc["White"]), ["sigma", "fraction"])
        self.assertEqual(list(doc["Flicker"]), ["sigma", "d", "kappa", "fraction"])
        self.assertAlmostEqual(doc["White"]["sigma"], s, delta=1e-12)
        self.assertAlmostEqual(doc["Flicker"]["sigma"], s_yr, delta=1e-12)
        self.assertEqual((doc["Flicker"]["d"], doc["Flicker"]["kappa"]),
                         (0.5, -1.0))
        # cos^2(pi/4) = 1/2 to the rounding of the cosine
        self.assertAlmostEqual(doc["White"]["fraction"], 0.5, delta=2e-16)

    def test_estimated_powerlaw(self):
        r, _ = run(report_control(["Powerlaw"]), ["show", 1.0, 0.4, "--", 0.01],
                   files={"daily.mom": MOM})
        self.assertEqual(r.returncode, 0, r.stderr)
        # 365.25^0.2 = 3.25475...
        self.assertEqual(r.stdout.split("=== report\n")[1],
                         "\nNoise models\n------------\nPowerlaw:\n"
                         "fraction  = 1.00000\n"
                         f"sigma     = {365.25 ** 0.2:.5f} mm/yr^0.20000\n"
                         "d         = 0.4000 +/- 0.0100\n"
                         "kappa     = -0.8000 +/- 0.0200\n\n")


if __name__ == "__main__":
    unittest.main()
