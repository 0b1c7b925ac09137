"""The noisecurve program, run as a subprocess with its console answers fed
on standard input.

Truths: the model spectrum of white noise is 2 sigma^2/fs at every
frequency and that of power-law noise 2 sigma^2/fs (2 sin(pi f/fs))^(-2d);
for white noise, one segment and a rectangular window every periodogram bin
but DC is 2 sigma^2/fs times an Exp(1) variable, whose 5th, 50th and 95th
percentiles are -ln 0.95 = 0.0513, ln 2 = 0.693 and ln 20 = 2.996.
"""
import math
import os
import re
import resource
import subprocess
import tempfile
import unittest

import numpy as np

NOISECURVE = os.environ["NOISECURVE"]
BANNER = ("\n************************************\n"
          "    noisecurve, version 2.1\n"
          "************************************\n")
LINE = re.compile(r"^-?\d\.\d{6}e[+-]\d{2,}   (-?\d\.\d{6}e[+-]\d{2,}|inf)$")


def run(ctl_text, answers, args=None, ctl_name="noisecurve.ctl",
        existing=None, program=None, **popen):
    """Run noisecurve in a fresh directory, holding the files of existing
    (name -> text) besides the control file; returns the completed process
    and a dict of the files left there (name -> text)."""
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, ctl_name), "w") as fp:
            fp.write(ctl_text)
        for name, text in (existing or {}).items():
            with open(os.path.join(tmp, name), "w") as fp:
                fp.write(text)
        r = subprocess.run([program or NOISECURVE] + (args or []), cwd=tmp,
                           input=answers, capture_output=True, text=True,
                           timeout=120, **popen)
        files = {}
        for name in os.listdir(tmp):
            if name != ctl_name:
                with open(os.path.join(tmp, name)) as fp:
                    files[name] = fp.read()
    return r, files


def spectrum_lines(text):
    lines = text.splitlines()
    for line in lines:
        assert LINE.match(line), repr(line)
    return np.array([[float(v) for v in l.split()] for l in lines])


WHITE = "PhysicalUnit mm\nNoiseModels White\n"


class ModelSpectrum(unittest.TestCase):
    def test_white_linear_dialogue_and_file(self):
        # sigma 2, 24 h, fraction 1, linear grid; no argument: noisecurve.ctl
        r, files = run(WHITE, "2\n24\n1\n1\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        head, took = r.stdout.rsplit("NoiseCurve took ", 1)
        self.assertEqual(head, BANNER +
                         "0) White\n"
                         "Enter the standard deviation of the driving noise: "
                         "Enter the sampling period in hours: "
                         "Enter fraction for model White: \n"
                         "White:\n"
                         "1) Linear or 2) logarithmic scaling of frequency?: "
                         "--> noisecurve.out\n")
        self.assertRegex(took, r"^\d+ s\n$")
        self.assertEqual(sorted(files), ["noisecurve.out"])

        data = spectrum_lines(files["noisecurve.out"])
        self.assertEqual(data.shape, (501, 2))
        fs = 1.0 / 86400.0
        lines = files["noisecurve.out"].splitlines()
        self.assertTrue(lines[0].startswith("0.000000e+00   "))
        self.assertTrue(lines[500].startswith("5.787037e-06   "))
        self.assertTrue(lines[1].startswith("1.157407e-08   "))
        np.testing.assert_allclose(data[:, 0], np.arange(501) * fs / 1000,
                                   rtol=1e-6, atol=0)
        # White: 2 sigma^2/fs = 2*4*86400 at every frequency, 0 included.
        np.testing.assert_allclose(data[:, 1], 691200.0, rtol=1e-6)

    def test_powerlaw_logarithmic_grid(self):
        ctl = "PhysicalUnit mm\nNoiseModels Powerlaw\n"
        sigma, T, d = 1.5, 1.0, 0.3
        r, files = run(ctl, f"{sigma}\n{T}\n1\n{d}\n2\n1e-8 1e-5\n",
                       args=["spectrum.ctl"], ctl_name="spectrum.ctl")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Enter value of fractional difference d:"
                      "1) Linear or 2) logarithmic scaling of frequency?: "
                      "Enter freq0 and freq1: freq0 : 1e-08\nfreq1 : 1e-05\n"
                      "--> noisecurve.out\n", r.stdout)
        lines = files["noisecurve.out"].splitlines()
        self.assertTrue(lines[250].startswith("3.162278e-07   "), lines[250])
        data = spectrum_lines(files["noisecurve.out"])
        f = np.geomspace(1e-8, 1e-5, 501)
        np.testing.assert_allclose(data[:, 0], f, rtol=1e-6)
        fs = 1.0 / 3600.0
        model = 2 * sigma**2 / fs * (2 * np.sin(np.pi * f / fs)) ** (-2 * d)
        np.testing.assert_allclose(data[:, 1], model, rtol=2e-6)

    def test_fractions_are_used_as_typed(self):
        # White 0.5 + Flicker 0.25 (sum 0.75, not normalised), linear grid;
        # flicker is infinite at frequency 0.
        ctl = "PhysicalUnit mm\nNoiseModels White Flicker\n"
        r, files = run(ctl, "1\n2\n0.5\n0.25\n1\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        data = spectrum_lines(files["noisecurve.out"])
        fs = 1.0 / 7200.0
        self.assertTrue(math.isinf(data[0, 1]))
        f = data[1:, 0]
        model = 2 / fs * (0.5 + 0.25 / (2 * np.sin(np.pi * f / fs)))
        np.testing.assert_allclose(data[1:, 1], model, rtol=2e-6)

    def test_output_file_label(self):
        r, files = run(WHITE + "OutputFile psd.txt\n", "1\n1\n1\n1\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("--> psd.txt\n", r.stdout)
        self.assertEqual(sorted(files), ["psd.txt"])
        self.assertEqual(len(files["psd.txt"].splitlines()), 501)


MC_WHITE = (WHITE + "RepeatableNoise yes\nMonteCarloConfidence yes\n"
            "NumberOfPoints 101\nNumberOfSegments 1\n"
            "WindowFunction Parzen\nFraction 0\n")


def percentiles(files):
    text = files["noisecurve_percentiles.out"]
    lines = text.splitlines()
    fmt = r"-?\d\.\d{6}e[+-]\d{2}"
    for line in lines:
        assert re.match(rf"^{fmt} {fmt} {fmt} {fmt}$", line), repr(line)
    return np.array([[float(v) for v in l.split()] for l in lines])


@unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full here")
class OutputsOnAFullDevice(unittest.TestCase):
    """Each output in turn, and standard output, on a device that is always
    full: exit status 1 and one line that names it with the system's reason,
    where the same run in an ordinary folder ends with 0."""

    CTL = MC_WHITE + "NumberOfSimulations 20\n"
    ANSWERS = "1\n1\n1\n1\n"

    def run_with_full(self, name):
        with tempfile.TemporaryDirectory() as tmp, \
                open("/dev/full", "w") as full:
            with open(os.path.join(tmp, "noisecurve.ctl"), "w") as fp:
                fp.write(self.CTL)
            stdout = subprocess.PIPE
            if name == "standard output":
                stdout = full
            elif name is not None:
                os.symlink("/dev/full", os.path.join(tmp, name))
            return subprocess.run([NOISECURVE], cwd=tmp, input=self.ANSWERS,
                                  stdout=stdout, stderr=subprocess.PIPE,
                                  text=True, timeout=120)

    def test_each_output(self):
        self.assertEqual(self.run_with_full(None).returncode, 0)
        for name in ("noisecurve.out", "noisecurve_percentiles.out",
                     "standard output"):
            with self.subTest(name):
                r = self.run_with_full(name)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, "Could not write %s: No space left "
                                 "on device\n" % name)


class MonteCarloBands(unittest.TestCase):
    def test_white_noise_bands_are_exponential_quantiles(self):
        # sigma 1, 1 h: model 2/fs = 7200. L = 101 (odd, so the last bin is
        # an ordinary one), 2000 simulations, rectangular window.
        r, files = run(MC_WHITE + "NumberOfSimulations 2000\n", "1\n1\n1\n1\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("--> noisecurve.out\n\nWhite:\nSetup completed...\n"
                      "window function : Parzen\n", r.stdout)
        self.assertRegex(r.stdout, r"\*\* Timing - All simul : \d+\n"
                                   r"\*\* Timing - percentiles  : \d+\n"
                                   r"m=101, segments=1 fs=0.000277778\n"
                                   r"NoiseCurve took \d+ s\n$")
        self.assertEqual(len(files["noisecurve.out"].splitlines()), 501)
        p = percentiles(files)
        self.assertEqual(p.shape, (500, 4))
        df = 1.0 / (101 * 3600.0)
        self.assertAlmostEqual(p[0, 0] / df, 1.0, places=6)
        self.assertTrue(np.all(np.diff(p[:, 0]) > 0))
        self.assertTrue(np.all(p[:, 0] < 50 * df))
        ratio = p[:, 1:] / 7200.0
        # The ~50 bins are independent; the standard error of the mean over
        # them is about 1.4 %, 0.5 % and 0.5 % of the three quantiles.
        expected = np.array([-math.log(0.95), math.log(2), math.log(20)])
        for got, want, rtol in zip(ratio.mean(axis=0), expected,
                                   [0.06, 0.025, 0.025]):
            self.assertLess(abs(got / want - 1.0), rtol, (got, want))
        self.assertTrue(np.all(p[:, 1] < p[:, 2]) and np.all(p[:, 2] < p[:, 3]))

    def test_percentile_positions_for_few_simulations(self):
        # Positions floor(q*count): 1 simulation gives 0, 0, 0; 2 give 0, 1, 1
        # (the minimum, then the maximum twice).
        r, files = run(MC_WHITE + "NumberOfSimulations 1\n", "1\n1\n1\n1\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        p = percentiles(files)
        self.assertTrue(np.all(p[:, 1] == p[:, 2]) and np.all(p[:, 2] == p[:, 3]))
        r, files = run(MC_WHITE + "NumberOfSimulations 2\n", "1\n1\n1\n1\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        p = percentiles(files)
        self.assertTrue(np.all(p[:, 1] < p[:, 2]))
        self.assertTrue(np.all(p[:, 2] == p[:, 3]))

    def test_powerlaw_bands_follow_the_model(self):
        # 1000 points in 4 segments: L = 250, Welch bins f[j] = j/(250 dt).
        # An average of 7 half-overlapping periodograms is close to a
        # chi-square with about 12 degrees of freedom over 12, whose median
        # is 0.94; the band must follow the model's slope.
        ctl = ("PhysicalUnit mm\nNoiseModels Powerlaw\nRepeatableNoise yes\n"
               "MonteCarloConfidence yes\nNumberOfSimulations 400\n"
               "NumberOfPoints 1000\nNumberOfSegments 4\n"
               "WindowFunction Hann\nFraction 0.1\n")
        r, files = run(ctl, "1\n1\n1\n0.25\n1\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Length of segments    L : 250\n", r.stdout)
        p = percentiles(files)
        fs = 1.0 / 3600.0
        df = fs / 250
        self.assertAlmostEqual(p[0, 0] / df, 1.0, places=6)
        self.assertTrue(np.all(p[:, 0] < 125 * df))
        model = 2 / fs * (2 * np.sin(np.pi * p[:, 0] / fs)) ** (-0.5)
        self.assertTrue(np.all(p[:, 1] < model) and np.all(model < p[:, 3]))
        ratio = p[:, 2] / model
        self.assertTrue(0.88 < np.exp(np.mean(np.log(ratio))) < 1.0)
        slope = np.polyfit(np.log(p[:, 0]), np.log(ratio), 1)[0]
        self.assertLess(abs(slope), 0.05)


class RefusedRuns(unittest.TestCase):
    def test_usage_with_two_arguments(self):
        r, files = run(WHITE, "", args=["a.ctl", "b.ctl"])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "correct usage: noisecurve [controlfile.ctl]\n")
        self.assertEqual(r.stdout, "")
        self.assertEqual(files, {})

    def test_missing_control_file(self):
        r, files = run(WHITE, "", args=["absent.ctl"])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Could not open absent.ctl\n")
        self.assertEqual(r.stdout, "")

    def test_absent_segment_label_ends_before_first_prompt(self):
        ctl = WHITE + ("MonteCarloConfidence yes\nNumberOfSimulations 10\n"
                       "NumberOfPoints 100\n")
        r, files = run(ctl, "1\n1\n1\n1\n")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Could not find label: NumberOfSegments\n")
        self.assertEqual(r.stdout, BANNER + "0) White\n")
        self.assertEqual(files, {})

    def test_bad_geometry_or_answers_write_no_file(self):
        mc = WHITE + "MonteCarloConfidence yes\n"
        good_mc = "NumberOfSimulations 10\nNumberOfPoints 100\nNumberOfSegments 4\n"
        # (control text, console answers, exact standard error or None for
        # any one-line message)
        table = [
            (WHITE, "1\n1\n1\n3\n", "Unknown choice\n"),
            (mc + "NumberOfSimulations 0\nNumberOfPoints 100\nNumberOfSegments 4\n",
             "1\n1\n1\n1\n", "NumberOfSimulations must be at least 1, not: 0\n"),
            (mc + "NumberOfSimulations 10\nNumberOfPoints 100\nNumberOfSegments 0\n",
             "1\n1\n1\n1\n", "NumberOfSegments must be at least 1, not: 0\n"),
            (mc + "NumberOfSimulations 10\nNumberOfPoints 7\nNumberOfSegments 4\n",
             "1\n1\n1\n1\n",
             "NumberOfPoints must be at least twice NumberOfSegments (8), not: 7\n"),
            (mc + "NumberOfSimulations 10\nNumberOfPoints 1073741824\n"
                  "NumberOfSegments 4\n", "1\n1\n1\n1\n",
             "NumberOfPoints must be at most 1073741823, not: 1073741824\n"),
            (mc + good_mc, "1\n0\n1\n1\n",
             "\nThe sampling period must be positive, not: 0\n"),
            (WHITE, "1\n-24\n1\n1\n",
             "\nThe sampling period must be positive, not: -24\n"),
            (WHITE, "1\n1\n1\n2\n0 1e-5\n",
             "freq0 and freq1 must be positive, not: 0 1e-05\n"),
            (WHITE, "1\n1\n1\n2\n1e-8 -1\n",
             "freq0 and freq1 must be positive, not: 1e-08 -1\n"),
            (WHITE, "abc\n1\n1\n1\n",
             "\nNot a number answer for the standard deviation of the driving noise\n"),
            (WHITE, "1\nday\n1\n1\n", "\nNot a number answer for the sampling period\n"),
            # the noise model's own entry refuses this one with its words
            (WHITE, "1\n1\nhalf\n1\n", None),
            (WHITE, "1\n1\n1\nlinear\n", "\nNot a number answer for the frequency scaling\n"),
            (WHITE, "1\n1\n1\n2\n1e-8 x\n", "\nNot a number answer for freq1\n"),
            (mc + good_mc, "", "\nNot a number answer for the standard deviation "
                               "of the driving noise\n"),
        ]
        for ctl, answers, message in table:
            with self.subTest(answers=answers, message=message):
                r, files = run(ctl, answers)
                self.assertEqual(r.returncode, 1)
                if message is None:
                    self.assertRegex(r.stderr, r"^\n?[^\n]+\n$")
                else:
                    self.assertEqual(r.stderr, message)
                self.assertEqual(files, {})


def nyquist(T):
    """fs/2 for a sampling period of T hours, by the program's own double
    operations, to the 17 digits that read back to the same double."""
    return "%.17g" % (0.5 * (1.0 / (3600.0 * T)))


POWERLAW = "PhysicalUnit mm\nNoiseModels Powerlaw\n"
MATERN = "PhysicalUnit mm\nNoiseModels Matern\n"
ARFIMA_D0 = "PhysicalUnit mm\nNoiseModels ARFIMA\nAR_p 0\nMA_q 0\n"
MODEL_MESSAGE = (r"^The model spectrum at \S+ Hz is \S+: sigma, a fraction "
                 r"or a noise parameter is out of range\n$")


class ValuesAtTheLimits(unittest.TestCase):
    """Typed values that would give densities that are NaN, infinite or
    negative end the run with status 1 before the model spectrum file is
    created; values just inside the limits still give the closed form."""

    def test_refused_values_write_no_file(self):
        # (what, control text, answers, exact standard error or a pattern)
        nyq1 = nyquist(1.0)
        table = [
            ("log grid above the Nyquist frequency", WHITE,
             "1\n1\n1\n2\n1e-6 1e-3\n",
             "freq0 and freq1 must not exceed the Nyquist frequency "
             f"{nyq1} Hz, not: 1e-06 0.001\n"),
            # above fs the power-law shape takes a negative sine to a power
            ("long memory, grid above fs", POWERLAW,
             "1\n1\n1\n0.3\n2\n1e-8 1e-3\n",
             "freq0 and freq1 must not exceed the Nyquist frequency "
             f"{nyq1} Hz, not: 1e-08 0.001\n"),
            ("descending grid from above", WHITE, "1\n1\n1\n2\n2e-4 1e-8\n",
             "freq0 and freq1 must not exceed the Nyquist frequency "
             f"{nyq1} Hz, not: 0.0002 1e-08\n"),
            # 2.2e-5 relative above it: beyond the rounding of 6 digits
            ("6 digits above the Nyquist frequency", WHITE,
             "1\n1\n1\n2\n1e-8 0.000138892\n",
             "freq0 and freq1 must not exceed the Nyquist frequency "
             f"{nyq1} Hz, not: 1e-08 0.000138892\n"),
            ("sigma squared overflows", WHITE, "1e308\n1\n1\n1\n",
             "\nThe standard deviation of the driving noise is too large: "
             "1e+308 (2 sigma^2/fs overflows)\n"),
            # 2 sigma^2/fs = 1.7e-395 is 0 in double: every density 0
            ("sigma squared underflows", WHITE, "1e-200\n24\n1\n1\n",
             "\nThe standard deviation of the driving noise is too small: "
             "1e-200 (2 sigma^2/fs underflows)\n"),
            # 2 sigma^2/fs = 1.7e-315 is subnormal: fewer digits than printed
            ("2 sigma^2/fs subnormal", WHITE, "1e-160\n24\n1\n1\n",
             "\nThe standard deviation of the driving noise is too small: "
             "1e-160 (2 sigma^2/fs underflows)\n"),
            ("sigma 0", WHITE, "0\n24\n1\n1\n",
             "\nThe standard deviation of the driving noise must be "
             "positive, not: 0\n"),
            ("sigma 0, Monte Carlo bands", MC_WHITE + "NumberOfSimulations 10\n",
             "0\n1\n1\n1\n",
             "\nThe standard deviation of the driving noise must be "
             "positive, not: 0\n"),
            ("sigma negative", WHITE, "-2\n24\n1\n1\n",
             "\nThe standard deviation of the driving noise must be "
             "positive, not: -2\n"),
            # kappa_fixed 1e20 is d = -5e19: (2 sin(pi f/fs))^(-2d) is 0 in
            # double below fs/6 = 1.9e-6 Hz
            ("power law of huge d, every density underflows",
             POWERLAW + "kappa_fixed 1e20\n", "1\n24\n1\n2\n1e-9 1e-6\n",
             "The model spectrum underflows at every frequency above 0 Hz: "
             "sigma, a fraction or a noise parameter is out of range\n"),
            ("every fraction 0", "PhysicalUnit mm\nNoiseModels White Flicker\n",
             "1\n1\n0\n0\n1\n",
             "The model spectrum underflows at every frequency above 0 Hz: "
             "sigma, a fraction or a noise parameter is out of range\n"),
            # Beyond d = 16 the autocovariance that the simulation and
            # stepprobe need leaves the range of a double (test_matern):
            # refused typed in or fixed, with the value's digits.
            ("Matern d typed beyond its limit", MATERN,
             "1\n24\n1\n16.5\n1e7\n1\n",
             "Matern: d (console) must be at most 16, not 16.5\n"),
            ("Matern d typed just beyond its limit", MATERN,
             "1\n24\n1\n16.000000000000004\n1\n1\n",
             "Matern: d (console) must be at most 16, not "
             "16.000000000000004\n"),
            ("Matern d fixed beyond its limit",
             MATERN + "kappa_fixed -2e4\nlambda_fixed 1e4\n", "1\n24\n1\n1\n",
             "Matern: d (kappa_fixed) must be at most 16, not 10000\n"),
            # 2/fs = 7200 times 1e308 overflows; at 0 Hz inf is let pass
            # as a pole, so the first refused point is f[1] = fs/1000.
            ("huge fraction", WHITE, "1\n1\n1e308\n1\n",
             "The model spectrum at 2.77778e-07 Hz is inf: sigma, a "
             "fraction or a noise parameter is out of range\n"),
            ("huge fractional difference", ARFIMA_D0, "1\n1\n1\n1e19\n1\n",
             MODEL_MESSAGE),
            ("huge fractional difference, log grid", ARFIMA_D0,
             "1\n1\n1\n1e19\n2\n1e-8 1e-4\n", MODEL_MESSAGE),
            # 3600 T overflows: fs is 0
            ("fs underflows to 0", WHITE, "1\n1e308\n1\n1\n",
             "\nThe sampling period is out of range: 1e+308 hours\n"),
            # fs = 6.9e-309 is subnormal
            ("fs subnormal", WHITE, "1\n4e304\n1\n1\n",
             "\nThe sampling period is out of range: 4e+304 hours\n"),
            # 1/(3600 T) overflows
            ("fs overflows", WHITE, "1\n1e-320\n1\n1\n",
             "\nThe sampling period is out of range: 9.99989e-321 hours\n"),
        ]
        for what, ctl, answers, message in table:
            with self.subTest(what):
                r, files = run(ctl, answers)
                self.assertEqual(r.returncode, 1, r.stderr)
                if message.startswith("^"):
                    self.assertRegex(r.stderr, message)
                else:
                    self.assertEqual(r.stderr, message)
                self.assertNotIn("--> ", r.stdout)
                self.assertEqual(files, {})

    def test_refused_run_leaves_the_previous_file_untouched(self):
        old = {"noisecurve.out": "previous run\n"}
        r, files = run(WHITE, "1\n1\n1e308\n1\n", existing=old)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(files, old)

    def test_values_just_inside_the_limits(self):
        # (what, control, answers, T, sigma, expected frequencies, shape)
        # Truth: G(f) = 2 sigma^2/fs times the spectral shape, white 1 and
        # power law (2 sin(pi f/fs))^(-2d); the log grid is numpy's
        # geomspace, which ends exactly at its end points.
        def white(f, fs):
            return np.ones_like(f)

        def powerlaw(d):
            return lambda f, fs: (2 * np.sin(np.pi * f / fs)) ** (-2 * d)

        n1, n24 = nyquist(1.0), nyquist(24.0)
        table = [
            ("log grid ending at the Nyquist frequency", WHITE,
             f"1\n1\n1\n2\n1e-6 {n1}\n", 1.0, 1.0,
             np.geomspace(1e-6, float(n1), 501), white),
            ("power law up to the Nyquist frequency", POWERLAW,
             f"2\n24\n1\n0.4\n2\n1e-9 {n24}\n", 24.0, 2.0,
             np.geomspace(1e-9, float(n24), 501), powerlaw(0.4)),
            ("descending grid from the Nyquist frequency", WHITE,
             f"1\n1\n1\n2\n{n1} 1e-6\n", 1.0, 1.0,
             np.geomspace(float(n1), 1e-6, 501), white),
            # An end typed to 6 digits, up to 1e-5 relative above the
            # Nyquist frequency, is the Nyquist frequency 1/(2 dt) itself.
            ("daily Nyquist frequency typed to 6 digits", POWERLAW,
             "2\n24\n1\n0.4\n2\n1e-9 5.78704e-06\n", 24.0, 2.0,
             np.geomspace(1e-9, 1 / (2 * 86400), 501), powerlaw(0.4)),
            ("descending from it", WHITE, "2\n24\n1\n2\n5.78704e-06 1e-9\n",
             24.0, 2.0, np.geomspace(1 / (2 * 86400), 1e-9, 501), white),
            ("one digit of 17 above it", WHITE,
             "1\n1\n1\n2\n1e-8 0.00013888888888888892\n", 1.0, 1.0,
             np.geomspace(1e-8, 1 / 7200, 501), white),
            # MA(1) with coefficient 1: |1 + e^(-iw)|^2 = 2 + 2 cos w, which
            # is 0 at the Nyquist frequency; a zero there is no underflow
            ("moving average with a unit root",
             "PhysicalUnit mm\nNoiseModels ARMA\nAR_p 0\nMA_q 1\n",
             "1\n1\n1\n1\n1\n", 1.0, 1.0,
             np.arange(501) * 0.5 / 500 / 3600.0,
             lambda f, fs: 2 + 2 * np.cos(2 * np.pi * f / fs)),
            # d = 16, lambda = 100: t[1] = exp(-49.6) (mpmath's besselk),
            # the samples are white to rounding
            ("Matern at its largest d",
             MATERN + "kappa_fixed -32\nlambda_fixed 100\n", "1\n24\n1\n1\n",
             24.0, 1.0, np.arange(501) / 86400.0 / 1000, white),
            ("Matern at its largest d typed in", MATERN,
             "1\n24\n1\n16\n100\n1\n", 24.0, 1.0,
             np.arange(501) / 86400.0 / 1000, white),
            # fs = 2.8e-304 is still a normal number: 2/fs = 7.2e303
            ("longest sampling period", WHITE, "1\n1e300\n1\n1\n", 1e300,
             1.0, np.arange(501) * (1 / 3.6e303) / 1000, white),
            ("large sigma", WHITE, "1e150\n1\n1\n1\n", 1.0, 1e150,
             np.arange(501) / 3600.0 / 1000, white),
            # a component of fraction 0 adds nothing, also at its pole
            ("flicker with fraction 0",
             "PhysicalUnit mm\nNoiseModels White Flicker\n",
             "1\n1\n1\n0\n1\n", 1.0, 1.0, np.arange(501) / 3600.0 / 1000,
             white),
        ]
        for what, ctl, answers, T, sigma, f, shape in table:
            with self.subTest(what):
                r, files = run(ctl, answers)
                self.assertEqual(r.returncode, 0, r.stderr)
                data = spectrum_lines(files["noisecurve.out"])
                self.assertEqual(data.shape, (501, 2))
                fs = 1.0 / (3600.0 * T)
                np.testing.assert_allclose(data[:, 0], f, rtol=1e-6)
                # both ends to the printed digit
                lines = files["noisecurve.out"].splitlines()
                self.assertTrue(lines[0].startswith("%e   " % f[0]), lines[0])
                self.assertTrue(lines[500].startswith("%e   " % f[500]),
                                lines[500])
                np.testing.assert_allclose(
                    data[:, 1], 2 * sigma**2 / fs * shape(f, fs), rtol=2e-6)


MC = ("RepeatableNoise yes\nMonteCarloConfidence yes\n"
      "NumberOfSimulations 20\nNumberOfPoints 256\nNumberOfSegments 2\n"
      "WindowFunction Hann\nFraction 0.1\n")


class MonteCarloLimits(unittest.TestCase):
    def test_non_stationary_AR_is_refused_as_stepprobe_refuses_it(self):
        ctl = "PhysicalUnit mm\nNoiseModels ARMA\nAR_p 1\nMA_q 0\n"
        r, files = run(ctl + MC, "1\n1\n1\n1.5\n1\n")
        self.assertEqual(r.returncode, 1)
        self.assertIn("stationary", r.stderr)
        self.assertNotIn("scaling of frequency", r.stdout)
        self.assertEqual(files, {})

        # stepprobe given the same AR coefficient as its noise parameter
        # refuses it too, before any solve: its TrueParams must lie in the
        # region that its estimator accepts, inverse roots up to 0.99.
        with open(os.path.join(os.environ["FIXTURES_DIR"],
                               "obs_plain.mom")) as fp:
            series = fp.read()
        sp_ctl = (ctl + "DataFile obs.mom\nDataDirectory .\n"
                  "OutputFile fitted.mom\ninterpolate no\n"
                  "DegreePolynomial 1\nseasonalsignal no\n"
                  "halfseasonalsignal no\nestimatepostseismic no\n"
                  "estimateslowslipevent no\nestimateoffsets yes\n"
                  "TrueParams 1.5\n")
        sp, _ = run(sp_ctl, "", args=["sp.ctl"], ctl_name="sp.ctl",
                    existing={"obs.mom": series},
                    program=os.environ["STEPPROBE"])
        self.assertEqual(sp.returncode, 1)
        self.assertIn("inverse root of the AR polynomial has modulus 1.5 ",
                      r.stderr)
        self.assertEqual("TrueParams value 0 (AR[1] of ARMA) is 1.5: the AR "
                         "polynomial has an inverse root of modulus 1.5, "
                         "outside the region the estimator accepts: moduli "
                         "up to 0.99\n", sp.stderr)

    def test_AR_stationarity_with_MA_part_and_fractional_difference(self):
        # AR(2) with the complex pair rho^2 - rho + 1.2 = 0, |rho|^2 = 1.2;
        # AR(1) with an MA term and d estimated (d sits last in the slice).
        table = [
            ("complex pair outside",
             "NoiseModels ARMA\nAR_p 2\nMA_q 0\n", "1\n-1.2\n",
             r"modulus 1\.0954"),
            ("ARFIMA with MA and d", "NoiseModels ARFIMA\nAR_p 1\nMA_q 1\n",
             "1.5\n0.3\n0.3\n", r"modulus 1\.5\b"),
        ]
        for what, models, values, modulus in table:
            with self.subTest(what):
                r, files = run("PhysicalUnit mm\n" + models + MC,
                               "1\n1\n1\n" + values + "1\n")
                self.assertEqual(r.returncode, 1)
                self.assertRegex(r.stderr, modulus)
                self.assertEqual(files, {})

    def test_stationary_AR_with_large_d_still_simulates(self):
        # d = 0.7 has no stationary autocovariance, but the simulation
        # filters from rest like a random walk does: not refused. Model:
        # |1 + 0.3 e^-iw|^2 / |1 - 0.5 e^-iw|^2 (2 sin(w/2))^(-2d).
        ctl = "PhysicalUnit mm\nNoiseModels ARFIMA\nAR_p 1\nMA_q 1\n" + MC
        r, files = run(ctl, "1\n1\n1\n0.5\n0.3\n0.7\n1\n0.7\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        data = spectrum_lines(files["noisecurve.out"])
        fs = 1 / 3600.0
        f = data[1:, 0]
        w = 2 * np.pi * f / fs
        z = np.exp(-1j * w)
        model = (2 / fs * abs(1 + 0.3 * z) ** 2 / abs(1 - 0.5 * z) ** 2
                 * (2 * np.sin(w / 2)) ** (-1.4))
        np.testing.assert_allclose(data[1:, 1], model, rtol=2e-6)
        p = percentiles(files)
        self.assertEqual(p.shape, (500, 4))
        self.assertTrue(np.all(np.isfinite(p)) and np.all(p[:, 1:] > 0))

    def test_overflowing_simulation_is_refused_after_the_model_file(self):
        # The simulation asks d again; 1e19 overflows the filter weights.
        # sigma^2 = 2e304 keeps the white model 2 sigma^2/fs = 1.44e308
        # finite, but the periodogram of 20000 samples, about sigma^2 L
        # before scaling, overflows.
        table = [
            ("fractional difference asked again", ARFIMA_D0 + MC,
             "1\n1\n1\n0.3\n1\n1e19\n",
             r"^Simulation 0: the simulated noise is \S+ at sample \d+; the "
             r"noise model cannot be simulated with these values\n$"),
            ("periodogram overflows",
             WHITE + "MonteCarloConfidence yes\nNumberOfSimulations 1\n"
                     "NumberOfPoints 20000\nNumberOfSegments 1\nFraction 0\n",
             "1.4142e152\n1\n1\n1\n",
             r"^Simulation 0: the Welch spectrum is inf at frequency index "
             r"\d+; the simulated noise is too large\n$"),
        ]
        for what, ctl, answers, message in table:
            with self.subTest(what):
                r, files = run(ctl, answers)
                self.assertEqual(r.returncode, 1)
                self.assertRegex(r.stderr, message)
                # the model spectrum file is complete before the Monte
                # Carlo part starts, and stays; no percentile file
                self.assertEqual(sorted(files), ["noisecurve.out"])
                self.assertEqual(spectrum_lines(files["noisecurve.out"]).shape,
                                 (501, 2))


def address_space_limit(megabytes):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS,
                           (megabytes << 20, megabytes << 20))
    return limit


with open(NOISECURVE, "rb") as _fp:
    SANITIZED = b"__asan_init" in _fp.read()


class EntryHandler(unittest.TestCase):
    @unittest.skipIf(SANITIZED, "an address-space limit stops the sanitizer")
    def test_failed_allocation_ends_with_a_message(self):
        # ARMA Monte Carlo of 2^24 points: the set-up takes its transform
        # buffers (64 bytes a point) and plans first, then the impulse
        # response two std::vector of 8 bytes a point, 256 MB together,
        # which throw std::bad_alloc when they do not fit. The address
        # space is widened in steps of 32 MB from where not even the
        # transform buffers fit; earlier runs end in the buffers or the
        # planner, and the first run past them must fail in the vectors,
        # caught at the entry, and not end through std::terminate.
        ctl = ("PhysicalUnit mm\nNoiseModels ARMA\nAR_p 1\nMA_q 0\n"
               "MonteCarloConfidence yes\nNumberOfSimulations 1\n"
               "NumberOfPoints 16777216\nNumberOfSegments 1\n")
        env = dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")
        before_vectors = ("setup_MonteCarlo: could not allocate", "fftw: ")
        for megabytes in range(1024, 8192, 32):
            r, files = run(ctl, "1\n1\n1\n0.5\n1\n", env=env,
                           preexec_fn=address_space_limit(megabytes))
            if not r.stderr.startswith(before_vectors):
                break
        self.assertEqual(r.returncode, 1, (megabytes, r.stderr))
        self.assertEqual(r.stderr, "noisecurve: not enough memory\n")
        self.assertEqual(sorted(files), ["noisecurve.out"])


if __name__ == "__main__":
    unittest.main()
