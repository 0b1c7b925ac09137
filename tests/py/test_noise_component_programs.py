"""The components GenGaussMarkov ("GGM", "FlickerGGM", "RandomWalkGGM"),
Matern ("Matern"), VaryingPeriodic ("VaryingAnnual", "VaryingSemiAnnual")
and PowerlawApprox ("PowerlawApprox") by name, in the combined model and in
both programs.

Truths: noisecurve's model spectrum is 2 sigma^2/fs G(2 pi f/fs) with the
closed forms of each component's spectral shape (numpy), for the Matern
component the Fourier series of its autocovariance (scipy); the reports'
per-year driving noise sigma/T^(d/2), T = 1/365.25 yr for daily data."""
import json
import math
import os
import re
import subprocess
import tempfile
import unittest

import numpy as np
from scipy import special

TOOLS = os.environ["TOOLS_DIR"]
NOISE_PROBE = os.path.join(TOOLS, "noise_probe")
NOISECURVE = os.environ["NOISECURVE"]
STEPPROBE = os.environ["STEPPROBE"]

# 200 daily values of a trend plus a slowly wandering disturbance
MOM = "# sampling period 1.0\n" + "".join(
    f"{55000 + i:.1f} {0.01 * i + math.sin(0.1 * i) + 0.3 * math.cos(1.7 * i):.6f}\n"
    for i in range(200))


def run(program, args, ctl_text, stdin_text="", ctl_name="probe.ctl"):
    """Runs program in a fresh folder with the control file and daily.mom;
    returns the completed process and the files it left (name -> text)."""
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, ctl_name), "w") as f:
            f.write(ctl_text)
        with open(os.path.join(tmp, "daily.mom"), "w") as f:
            f.write(MOM)
        r = subprocess.run([program, *[str(a) for a in args]], cwd=tmp,
                           input=stdin_text, capture_output=True, text=True,
                           timeout=120)
        files = {}
        for name in os.listdir(tmp):
            if name not in (ctl_name, "daily.mom"):
                with open(os.path.join(tmp, name)) as f:
                    files[name] = f.read()
        return r, files


def ggm_G(d, a, w):
    return ((1 - a) * 4 * np.sin(w / 2) ** 2 + a * a) ** -d


def matern_G(d, lam, w):
    # spectrum of the sampled noise: 1 + 2 sum_n t[n] cos(n w) with the
    # Matern autocovariance t[n] (scipy's kv), summed until exp(-lam n)
    # is below 1e-30
    nu = 2 * d - 0.5
    x = lam * np.arange(1, int(70 / lam) + 1)
    t = 2 ** (1 - nu) / special.gamma(nu) * x ** nu * special.kv(nu, x)
    return 1 + 2 * np.cos(np.outer(w, np.arange(1, len(x) + 1))) @ t


def varying_G(phi, period, w):
    om = 2 * math.pi / period
    return 0.25 * (1 / (1 - 2 * phi * np.cos(om + w) + phi ** 2) +
                   1 / (1 - 2 * phi * np.cos(w - om) + phi ** 2))


class NoisecurveSpectra(unittest.TestCase):
    """sigma 2, one sample per day, fraction 1, linear grid."""
    cases = [
        ("GGM", "", "0.5\n0.01\n", lambda w: ggm_G(0.5, 0.01, w),
         "Enter parameter value of d: Enter parameter value of 1-phi: "),
        ("GGM", "kappa_fixed -1.2\nGGM_1mphi 0.1\n", "", lambda w: ggm_G(0.6, 0.1, w), ""),
        ("FlickerGGM", "GGM_1mphi 0.1\n", "", lambda w: ggm_G(0.5, 0.1, w), ""),
        ("RandomWalkGGM", "GGM_1mphi 0.05\n", "", lambda w: ggm_G(1.0, 0.05, w), ""),
        ("Matern", "", "0.4\n0.1\n", lambda w: matern_G(0.4, 0.1, w),
         "Enter parameter value of d: Enter parameter value of lambda: "),
        ("Matern", "kappa_fixed -1.4\nlambda_fixed 0.02\n", "",
         lambda w: matern_G(0.7, 0.02, w), ""),
        ("VaryingAnnual", "", "0.9\n", lambda w: varying_G(0.9, 365.25, w),
         "Enter value for phi: "),
        ("VaryingSemiAnnual", "phi_varying_fixed 0.8\n", "",
         lambda w: varying_G(0.8, 182.625, w), ""),
    ]

    def test_model_spectrum_of_every_name(self):
        fs = 1 / 86400.0
        for name, labels, answers, G, prompts in self.cases:
            with self.subTest(name=name, labels=labels):
                ctl = f"PhysicalUnit mm\nNoiseModels {name}\n" + labels
                r, files = run(NOISECURVE, ["probe.ctl"], ctl,
                               "2\n24\n1\n" + answers + "1\n")
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn(f"Enter fraction for model {name}: \n{name}:\n"
                              + prompts + "1) Linear", r.stdout)
                data = np.loadtxt(files["noisecurve.out"].splitlines())
                # linear grid from 0 to the Nyquist frequency: w = pi i/500
                # (the file's frequencies are rounded); 7 significant digits
                w = math.pi * np.arange(501) / 500
                np.testing.assert_allclose(data[:, 1], 2 * 4 / fs * G(w), rtol=1e-6)

    def test_powerlaw_approx_is_refused(self):
        ctl = "PhysicalUnit mm\nNoiseModels PowerlawApprox\nTimeNoiseStart 0\n"
        r, files = run(NOISECURVE, ["probe.ctl"], ctl, "2\n24\n1\n1\n")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Please use pure Powerlaw class!\n")
        self.assertTrue(r.stdout.endswith(
            "Enter fraction for model PowerlawApprox: \nPowerlawApprox:\n"))
        self.assertNotIn("noisecurve.out", files)

    def test_simulation_through_the_toeplitz_impulse_response(self):
        # phi is asked again when the simulation builds the impulse response
        ctl = ("PhysicalUnit mm\nNoiseModels Matern VaryingAnnual\n"
               "RepeatableNoise yes\nMonteCarloConfidence yes\n"
               "NumberOfSimulations 20\nNumberOfPoints 256\nNumberOfSegments 1\n")
        r, files = run(NOISECURVE, ["probe.ctl"], ctl,
                       "1\n24\n0.5\n0.5\n0.4\n0.1\n0.9\n1\n0.9\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("\nVaryingAnnual:\nEnter value for phi: ", r.stdout)
        p = np.loadtxt(files["noisecurve_percentiles.out"].splitlines())
        self.assertEqual(p.shape, (500, 4))
        self.assertTrue(np.all(np.isfinite(p)) and np.all(p[:, 1] <= p[:, 3]))


def report(names, labels, sigma, params, errors):
    ctl = ("PhysicalUnit mm\nNoiseModels " + " ".join(names) + "\n" + labels +
           "JSON yes\nDataFile daily.mom\nDataDirectory ./\ninterpolate no\n")
    r, files = run(NOISE_PROBE, ["probe.ctl", "show", sigma, *params, "--", *errors],
                   ctl)
    if r.returncode != 0:
        raise AssertionError(r.stdout + r.stderr)
    return r.stdout.split("=== report\n")[1], json.loads(files["noise_probe.json"])


class Reports(unittest.TestCase):
    def test_fixed_ggm(self):
        text, doc = report(["FlickerGGM"], "GGM_1mphi 0.01\n", 1.0, [], [])
        self.assertEqual(text, "\nNoise models\n------------\nFlickerGGM:\n"
                         "fraction  = 1.00000\n"
                         f"sigma     = {365.25 ** 0.25:.5f} mm/yr^0.25000\n"
                         "d         =   0.5000 (fixed)\n"
                         "kappa     =  -1.0000 (fixed)\n"
                         "1-phi     = 1.000000e-02 (fixed)\n\n")
        entry = doc["NoiseModel"]["FlickerGGM"]
        self.assertEqual(list(entry), ["sigma", "d", "kappa", "1-phi", "fraction"])
        self.assertEqual((entry["d"], entry["kappa"], entry["1-phi"]), (0.5, -1.0, 0.01))

    def test_estimated_ggm(self):
        text, _ = report(["GGM"], "", 1.0, [0.4, 0.05], [0.01, 0.002])
        self.assertEqual(text.split("fraction  = 1.00000\n")[1],
                         f"sigma     = {365.25 ** 0.2:.5f} mm/yr^0.20000\n"
                         "d         =   0.4000 +/- 0.0100\n"
                         "kappa     =  -0.8000 +/- 0.0200\n"
                         "1-phi     = 5.000000e-02 +/- 2.000000e-03\n\n")

    def test_matern_fixed_and_estimated(self):
        text, doc = report(["Matern"], "kappa_fixed -1\nlambda_fixed 0.1\n", 1.0, [], [])
        self.assertTrue(text.endswith("d         =   0.5000 (fixed)\n"
                                      "kappa     =  -1.0000 (fixed)\n"
                                      "lambda     = 1.000000e-01 (fixed)\n\n"), text)
        self.assertEqual(list(doc["NoiseModel"]["Matern"]),
                         ["d", "kappa", "lambda", "fraction"])
        text, _ = report(["Matern"], "", 1.0, [0.3, 0.2], [0.01, 0.03])
        self.assertTrue(text.endswith(
            f"sigma     = {365.25 ** 0.15:.5f} mm/yr^0.15000\n"
            "d         =   0.3000 +/- 0.0100\n"
            "kappa     =  -0.6000 +/- 0.0200\n"
            "lambda    = 2.000000e-01 +/- 3.000000e-02\n\n"), text)

    def test_varying_periodic(self):
        text, doc = report(["White", "VaryingAnnual"], "", 2.0, [0.5, 0.9],
                           [0.01, 0.02])
        self.assertTrue(text.endswith(
            "VaryingAnnual:\nfraction  = 0.50000\n"
            f"sigma     = {2 * math.sqrt(0.5):.5f} mm\n"
            "phi       = 0.90000 +/- 0.02000\n\n"), text)
        self.assertEqual(list(doc["NoiseModel"]["VaryingAnnual"]),
                         ["sigma", "phi", "fraction"])
        text, _ = report(["VaryingSemiAnnual"], "phi_varying_fixed 0.8\n", 1.0, [], [])
        self.assertTrue(text.endswith("phi       = 0.80000 (fixed)\n\n"), text)

    def test_powerlaw_approx(self):
        text, doc = report(["PowerlawApprox"], "TimeNoiseStart 10\n", 1.0, [0.6], [0.05])
        self.assertTrue(text.endswith(
            f"sigma     = {365.25 ** 0.3:.5f} mm/yr^0.30000\n"
            "d         = 0.6000 +/- 0.0500\n"
            "kappa     = -1.2000 +/- 0.1000\n\n"), text)
        self.assertEqual(list(doc["NoiseModel"]["PowerlawApprox"]),
                         ["sigma", "d", "kappa", "fraction"])


STEP_CTL = ("DataFile daily.mom\nDataDirectory ./\ninterpolate no\n"
            "OutputFile out.mom\nPhysicalUnit mm\nDegreePolynomial 1\n"
            "seasonalsignal no\nhalfseasonalsignal no\nestimateoffsets yes\n"
            "estimatepostseismic no\nestimateslowslipevent no\n"
            "LikelihoodMethod AmmarGrag\nRepeatableNoise yes\n")


class Stepprobe(unittest.TestCase):
    def test_every_name_with_given_parameters(self):
        cases = [("GGM", "TrueParams 0.6 0.1\n"),
                 ("FlickerGGM", "GGM_1mphi 0.05\n"),
                 ("RandomWalkGGM", "GGM_1mphi 0.05\n"),
                 ("Matern", "TrueParams 0.4 0.2\n"),
                 ("VaryingAnnual", "TrueParams 0.9\n"),
                 ("VaryingSemiAnnual", "phi_varying_fixed 0.8\n"),
                 ("PowerlawApprox", "TimeNoiseStart 100\nTrueParams 0.45\n")]
        for name, labels in cases:
            with self.subTest(name=name):
                r, files = run(STEPPROBE, ["probe.ctl"],
                               STEP_CTL + f"NoiseModels {name}\n" + labels)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn(f"0) {name}\n", r.stdout)
                self.assertRegex(r.stdout, r"StepProbe BIC_c =\d+\.\d+")
                self.assertIn("stepprobe.out", files)

    def test_matern_estimated(self):
        r, _ = run(STEPPROBE, ["probe.ctl"], STEP_CTL + "NoiseModels Matern\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        block = r.stdout.split("Noise models\n------------\n")[1]
        self.assertRegex(block, r"^Matern:\nfraction  = 1\.00000\n"
                         r"sigma     = \d+\.\d{5} mm/yr\^0\.\d{5}\n"
                         r"d         = +0\.\d{4} \+/- +0\.\d{4}\n"
                         r"kappa     = +-\d\.\d{4} \+/- +\d\.\d{4}\n"
                         r"lambda    = \d\.\d{6}e[+-]\d\d \+/- \d\.\d{6}e[+-]\d\d\n")


if __name__ == "__main__":
    unittest.main()
