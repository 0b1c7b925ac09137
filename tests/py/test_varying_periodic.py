"""Varying periodic noise (tools/noise2_probe VaryingPeriodic ARG = period in
samples).

Truths: the closed form t[i] = 0.5 phi^i cos(2 pi i/P)/(1 - phi^2) (numpy);
Parseval: the mean of G over (-pi, pi) equals t[0]; the impulse response is
the last row of numpy's Cholesky factor of the Toeplitz matrix, reversed."""
import math
import unittest

import numpy as np
from scipy.linalg import toeplitz

from noise2_run import control, probe, prompts, values


def ctl(phi=None):
    return control(phi_varying_fixed=phi)


def closed_form(phi, period, m):
    i = np.arange(m)
    return 0.5 * phi ** i * np.cos(2 * math.pi * i / period) / (1 - phi * phi)


class Autocovariance(unittest.TestCase):
    def test_closed_form(self):
        for phi, period, m in [(0.9, 365.25, 1000), (0.5, 182.625, 50),
                               (0.999, 365.25, 3000), (-0.6, 12.0, 40)]:
            with self.subTest(phi=phi, period=period):
                t = values(probe(ctl(phi), "VaryingPeriodic", period, "cov", m))
                np.testing.assert_allclose(t, closed_form(phi, period, m),
                                           rtol=1e-11, atol=1e-14)

    def test_estimated_phi_from_the_slice(self):
        t = values(probe(ctl(), "VaryingPeriodic", 365.25, "cov", 20, 0.8))
        np.testing.assert_allclose(t, closed_form(0.8, 365.25, 20), rtol=1e-12)

    def test_period_counts_samples(self):
        # t[1]/(phi t[0]) = cos(omega), omega = 2 pi/365.25
        t = values(probe(ctl(0.9), "VaryingPeriodic", 365.25, "cov", 2))
        self.assertAlmostEqual(math.acos(t[1] / (0.9 * t[0])),
                               0.017202423838958484, places=12)
        self.assertAlmostEqual(t[0], 0.5 / (1 - 0.81), places=13)

    def test_phi_zero(self):
        self.assertEqual(values(probe(ctl(0.0), "VaryingPeriodic", 365.25, "cov", 3)),
                         [0.5, 0.0, 0.0])


class Spectrum(unittest.TestCase):
    def test_parseval(self):
        # midpoint rule on a periodic analytic function: exact to rounding
        for phi, period in [(0.0, 365.25), (0.9, 365.25), (0.99, 182.625),
                            (0.7, 10.0)]:
            with self.subTest(phi=phi, period=period):
                G = values(probe(ctl(phi), "VaryingPeriodic", period, "Ggrid", 20000))
                self.assertAlmostEqual(np.mean(G) / (0.5 / (1 - phi * phi)), 1.0,
                                       places=10)

    def test_peak_at_the_signal_frequency(self):
        phi, period = 0.9, 365.25
        w = 2 * math.pi / period
        G = values(probe(ctl(phi), "VaryingPeriodic", period, "G", w, 0.0))
        expected = 0.25 * (1 / (1 - 2 * phi * math.cos(2 * w) + phi ** 2) +
                           1 / (1 - phi) ** 2)
        self.assertAlmostEqual(G[0] / expected, 1.0, places=13)
        self.assertAlmostEqual(G[1], 0.5 / (1 - 2 * phi * math.cos(w) + phi ** 2),
                               places=11)

    def test_unset_phi(self):
        r = probe(ctl(), "VaryingPeriodic", 365.25, "Graw", 0.1)
        self.assertEqual((r.returncode, r.stderr),
                         (1, "phi_fixed is not set!!! ERROR\n"))


class ImpulseResponse(unittest.TestCase):
    def test_last_cholesky_row_reversed(self):
        phi, period, m = 0.9, 20.0, 60
        h = values(probe(ctl(phi), "VaryingPeriodic", period, "impulse", m))
        L = np.linalg.cholesky(toeplitz(closed_form(phi, period, m)))
        np.testing.assert_allclose(h, L[-1, ::-1], rtol=1e-10, atol=1e-13)

    def test_phi_asked_again(self):
        r = probe(ctl(), "VaryingPeriodic", 20.0, "impulse", 30,
                  stdin_text="0.8\n")
        self.assertEqual(prompts(r), "Enter value for phi: \n")
        L = np.linalg.cholesky(toeplitz(closed_form(0.8, 20.0, 30)))
        np.testing.assert_allclose(values(r), L[-1, ::-1], rtol=1e-10, atol=1e-13)


class Penalty(unittest.TestCase):
    def test_examples(self):
        for phi, cost, clamped in [(0.4, 1e4, 0.5), (1.0, 0.1, 0.999999),
                                   (0.7, 0.0, 0.7)]:
            with self.subTest(phi=phi):
                v = values(probe(ctl(), "VaryingPeriodic", 365.25, "penalty", phi))
                self.assertAlmostEqual(v[0], cost, delta=1e-6 * max(cost, 1))
                self.assertEqual(v[1], clamped)

    def test_fixed_phi_costs_nothing(self):
        self.assertEqual(values(probe(ctl(0.9), "VaryingPeriodic", 365.25,
                                      "penalty", 3.0)), [0.0, 3.0])


class Construction(unittest.TestCase):
    def test_parameter_counts(self):
        for text, n in [(ctl(0.9), 0), (ctl(), 1)]:
            r = probe(text, "VaryingPeriodic", 365.25, "nparam")
            self.assertEqual(r.stdout, f"{n}\n")

    def test_invalid_fixed_phi(self):
        for phi in [1.0, -1.5, 2.0]:
            with self.subTest(phi=phi):
                r = probe(ctl(phi), "VaryingPeriodic", 365.25, "nparam")
                self.assertEqual((r.returncode, r.stderr), (
                    1, "VaryingPeriodic: phi (phi_varying_fixed) must lie between"
                    f" -1 and 1, not {phi:g}\n"))

    def test_console_entry_asks_every_time(self):
        r = probe(ctl(), "VaryingPeriodic", 365.25, "entry", stdin_text="0.6\n0.7\n")
        self.assertEqual(prompts(r), "Enter value for phi: Enter value for phi: \n")
        self.assertEqual(values(r), [-999.0, -999.0])
        # fixed: nothing is asked
        r = probe(ctl(0.9), "VaryingPeriodic", 365.25, "entry")
        self.assertEqual(prompts(r), "\n")

    def test_typed_phi_beyond_one_has_a_spectrum_but_no_impulse_response(self):
        phi, period, w = 1.2, 20.0, 0.7
        r = probe(ctl(), "VaryingPeriodic", period, "G", w, stdin_text="1.2\n")
        om = 2 * math.pi / period
        expected = 0.25 * (1 / (1 - 2 * phi * math.cos(om + w) + phi * phi) +
                           1 / (1 - 2 * phi * math.cos(w - om) + phi * phi))
        self.assertAlmostEqual(values(r)[0] / expected, 1.0, places=13)
        r = probe(ctl(), "VaryingPeriodic", period, "impulse", 5,
                  stdin_text="1.2\n")
        self.assertEqual((r.returncode, r.stderr), (
            1, "VaryingPeriodic: phi (the noise parameters) must lie between"
            " -1 and 1, not 1.2\n"))


if __name__ == "__main__":
    unittest.main()
