"""Simulated noise of the combined model (tools/noise_probe simulate):
console prompts of the set-up, repeatability with RepeatableNoise, and the
ensemble autocovariance of white and power-law noise against the model's.
The seed is fixed, so the statistical tolerances are met or missed the
same way in every run; they are set at about three standard errors."""
import math
import os
import subprocess
import tempfile
import unittest

import numpy as np
from scipy import special

PROBE = os.path.join(os.environ["TOOLS_DIR"], "noise_probe")


def simulate(names, m, count, answers, repeatable=True):
    ctl = "PhysicalUnit mm\nNoiseModels " + " ".join(names) + "\n"
    if repeatable:
        ctl += "RepeatableNoise yes\n"
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "probe.ctl"), "w") as f:
            f.write(ctl)
        r = subprocess.run([PROBE, "probe.ctl", "simulate", str(m), str(count)],
                           cwd=tmp, input=answers, capture_output=True,
                           text=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError(r.stderr)
    head, body = r.stdout.split("=== realisations\n")
    y = np.array([[float(v) for v in line.split()]
                  for line in body.splitlines()])
    return head, y


def powerlaw_impulse(d, m):
    # Coefficients of (1 - B)^(-d): poch(d, i)/i!.
    return np.array([special.poch(d, i) / math.factorial(i) for i in range(m)])


class Simulation(unittest.TestCase):
    def test_prompts_of_the_setup(self):
        head, y = simulate(["White", "Powerlaw"], 4, 1, "1.5\n0.4\n0.6\n0.3\n")
        self.assertEqual(head, "0) White\n1) Powerlaw\n"
                         "Enter sigma of driving white noise: "
                         "Enter fraction for model White: "
                         "Enter fraction for model Powerlaw: \n"
                         "White:\n\nPowerlaw:\n"
                         "Enter value of fractional difference d:"
                         "Setup completed...\n")
        self.assertEqual(y.shape, (1, 4))

    def test_single_sample_series(self):
        _, y = simulate(["White"], 1, 3, "2\n1\n")
        self.assertEqual(y.shape, (3, 1))
        self.assertEqual(len(set(y[:, 0])), 3)

    def test_repeatable_noise(self):
        _, a = simulate(["White", "Flicker"], 16, 3, "1\n0.5\n0.5\n")
        _, b = simulate(["White", "Flicker"], 16, 3, "1\n0.5\n0.5\n")
        np.testing.assert_array_equal(a, b)
        self.assertFalse(np.array_equal(a[0], a[1]))

    def test_white_noise_variance_and_whiteness(self):
        # sigma 2, fraction 1: 20000 deviates of variance 4; the standard
        # error of a lag product mean is about 4/sqrt(20000) = 0.03.
        _, y = simulate(["White"], 200, 100, "2\n1\n")
        samples = y.ravel()
        self.assertAlmostEqual(np.mean(samples ** 2), 4.0, delta=0.2)
        for k in range(1, 6):
            lagged = np.mean(y[:, k:] * y[:, :-k])
            self.assertAlmostEqual(lagged, 0.0, delta=0.12)

    def test_white_plus_powerlaw_autocovariance(self):
        # Every realisation starts from rest, so the covariance of samples
        # t and t+k is sigma^2 (f_w delta_k + f_p sum_{s<=t} h_s h_{s+k}),
        # averaged here over t = m/2 .. m-1-k and over the realisations.
        m, count, sigma, fw, fp, d = 128, 1000, 1.5, 0.4, 0.6, 0.3
        _, y = simulate(["White", "Powerlaw"], m, count,
                        f"{sigma}\n{fw}\n{fp}\n{d}\n")
        h = powerlaw_impulse(d, m)
        for k in range(6):
            ts = np.arange(m // 2, m - k)
            model = np.mean([h[: t + 1] @ h[k: t + 1 + k] for t in ts])
            want = sigma ** 2 * (fw * (k == 0) + fp * model)
            got = np.mean(y[:, ts] * y[:, ts + k])
            self.assertAlmostEqual(got, want, delta=0.15 * sigma ** 2,
                                   msg=f"lag {k}")
        # Far from the start the model approaches the stationary variance
        # Gamma(1-2d)/Gamma(1-d)^2 of power-law noise.
        stationary = special.gamma(1 - 2 * d) / special.gamma(1 - d) ** 2
        self.assertAlmostEqual(h @ h, stationary, delta=0.05 * stationary)


if __name__ == "__main__":
    unittest.main()
