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
import subprocess
import tempfile
import unittest

import numpy as np

NOISECURVE = os.environ["NOISECURVE"]
BANNER = ("\n************************************\n"
          "    noisecurve, version 2.1\n"
          "************************************\n")
LINE = re.compile(r"^-?\d\.\d{6}e[+-]\d{2,}   (-?\d\.\d{6}e[+-]\d{2,}|inf)$")


def run(ctl_text, answers, args=None, ctl_name="noisecurve.ctl"):
    """Run noisecurve in a fresh directory; returns the completed process and
    a dict of the files it left there (name -> text)."""
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, ctl_name), "w") as fp:
            fp.write(ctl_text)
        r = subprocess.run([NOISECURVE] + (args or []), cwd=tmp,
                           input=answers, capture_output=True, text=True,
                           timeout=120)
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


if __name__ == "__main__":
    unittest.main()
