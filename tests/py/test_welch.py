"""Welch spectrum estimator of noisecurve against scipy and closed forms.

The estimator runs in its own process (tools/welch_probe), on series that
numpy draws here; the reference is scipy.signal.welch with the same window
array, segment length and overlap, or, where scipy's segment rule differs
(odd segment lengths, missing samples), a direct numpy periodogram average.
"""
import os
import subprocess
import tempfile
import unittest

import numpy as np
from scipy import signal

PROBE = os.path.join(os.environ["TOOLS_DIR"], "welch_probe")


def taper_weights(L, fraction, shape):
    """Segment window: flat middle, taper over the outer `taper` samples of
    each half, symmetric about sample L//2."""
    h = L // 2
    taper = int(h * fraction)
    edge = h - taper
    w = np.ones(L)
    for k in range(L):
        dist = abs(k - h)
        if dist < edge:
            continue
        x = (dist - edge) / taper if taper > 0 else 0.0
        if shape == "Hann":
            w[k] = 0.5 * (np.cos(np.pi * x) + 1.0)
        elif x < 0.5:
            w[k] = 1.0 - 6.0 * x**2 + 6.0 * x**3
        else:
            w[k] = 2.0 * (1.0 - x) ** 3
    return w


def direct_welch(y, starts, w, fs):
    """Average one-sided periodogram over the given segment starts; NaN
    samples count as zero and a segment more than half NaN is left out."""
    L = len(w)
    scale = 1.0 / (fs * np.sum(w**2))
    G = np.zeros(L // 2 + 1)
    kept = 0
    for s in starts:
        seg = np.array(y[s:s + L], dtype=float)
        missing = np.isnan(seg)
        if missing.sum() * 100.0 / L > 50.0:
            continue
        seg[missing] = 0.0
        P = scale * np.abs(np.fft.rfft(seg * w)) ** 2
        P[1:] *= 2.0
        if L % 2 == 0:
            P[-1] /= 2.0  # the Nyquist bin has no mirror partner
        G += P
        kept += 1
    return G / kept if kept else G


class Probe:
    def __init__(self, ctl_text, n, segments, fs, y=None):
        with tempfile.TemporaryDirectory() as tmp:
            ctl = os.path.join(tmp, "welch.ctl")
            with open(ctl, "w") as fp:
                fp.write(ctl_text)
            args = [PROBE, ctl, str(n), str(segments), repr(fs)]
            if y is not None:
                data = os.path.join(tmp, "series.txt")
                np.savetxt(data, y, fmt="%.17g")
                args.append(data)
            r = subprocess.run(args, cwd=tmp, capture_output=True, text=True,
                               stdin=subprocess.DEVNULL, timeout=60)
        self.rc, self.stdout, self.stderr = r.returncode, r.stdout, r.stderr
        rows = [l.split() for l in self.stdout.splitlines() if l.startswith("G ")]
        self.f = np.array([float(r[2]) for r in rows])
        self.G = np.array([float(r[3]) for r in rows])
        var = [l for l in self.stdout.splitlines() if l.startswith("variance ")]
        self.variance = float(var[0].split()[1]) if var else None


class WelchAgainstScipy(unittest.TestCase):
    def test_even_segments_match_scipy(self):
        rng = np.random.default_rng(20240611)
        # (window, fraction, n, segments, fs): L = n // segments is even.
        table = [
            ("Parzen", 0.1, 1001, 4, 1.0 / 86400.0),  # L 250, taper 12
            ("Hann", 1.0, 64, 2, 1.0),
            ("Hann", 0.37, 200, 5, 3.0),
            ("Parzen", 0.0, 128, 1, 2.0),  # rectangular window
        ]
        for shape, fraction, n, segments, fs in table:
            with self.subTest(shape=shape, fraction=fraction, n=n,
                              segments=segments):
                y = rng.normal(0.0, 1.7, n)
                p = Probe(f"WindowFunction {shape}\nFraction {fraction}\n",
                          n, segments, fs, y)
                self.assertEqual(p.rc, 0, p.stderr)
                L = n // segments
                N = segments * L
                w = taper_weights(L, fraction, shape)
                f, Pxx = signal.welch(y[:N], fs=fs, window=w, nperseg=L,
                                      noverlap=L // 2, detrend=False,
                                      scaling="density", average="mean")
                np.testing.assert_allclose(p.f, f, rtol=1e-13, atol=0)
                np.testing.assert_allclose(p.G, Pxx, rtol=1e-9,
                                           atol=1e-12 * Pxx.max())
                # The returned variance is the integral of G over frequency.
                self.assertAlmostEqual(p.variance / (np.sum(Pxx) * fs / L),
                                       1.0, places=9)

    def test_odd_segment_starts_alternate(self):
        rng = np.random.default_rng(7)
        y = rng.normal(size=15)
        p = Probe("WindowFunction Hann\nFraction 0.5\n", 15, 3, 1.0, y)
        self.assertEqual(p.rc, 0, p.stderr)
        # L = 5: five segments starting at 0, 2, 5, 7 and 10.
        expected = direct_welch(y, [0, 2, 5, 7, 10],
                                taper_weights(5, 0.5, "Hann"), 1.0)
        np.testing.assert_allclose(p.G, expected, rtol=1e-12)
        self.assertIn("Length of segments    L : 5\n", p.stdout)
        self.assertIn("Number of segments    K : 5\n", p.stdout)

    def test_gaps_are_zeroed_and_half_empty_segments_skipped(self):
        rng = np.random.default_rng(99)
        y = rng.normal(size=40)  # L = 10, segments start at 0, 5, ..., 30
        y[0:6] = np.nan  # segment 0: 60 % missing, skipped; segment 1: 1 gap
        y[30:35] = np.nan  # segment 6: exactly 50 %, kept
        p = Probe("WindowFunction Parzen\nFraction 0.4\n", 40, 4, 1.0, y)
        self.assertEqual(p.rc, 0, p.stderr)
        self.assertIn("Skipping segment 0, gaps=60\n", p.stdout)
        self.assertEqual(p.stdout.count("Skipping segment"), 1)
        expected = direct_welch(y, range(0, 31, 5),
                                taper_weights(10, 0.4, "Parzen"), 1.0)
        np.testing.assert_allclose(p.G, expected, rtol=1e-12)

    def test_sinusoid_bin_gives_its_amplitude(self):
        # Rectangular window, a sine on bin 17 of L = 200: |X_17| = A L/2, so
        # G_17 = 2 (dt/L) (A L/2)^2 = A^2 L dt/2, every other bin 0, and the
        # integral of G is the mean square A^2/2.
        A, L, fs, k = 3.0, 200, 10.0, 17
        t = np.arange(L) / fs
        y = A * np.sin(2 * np.pi * k * fs / L * t + 0.4)
        p = Probe("WindowFunction Parzen\nFraction 0\n", L, 1, fs, y)
        self.assertEqual(p.rc, 0, p.stderr)
        self.assertAlmostEqual(np.sqrt(p.G[k] * 2.0 * fs / L), A, places=10)
        others = np.delete(p.G, k)
        self.assertLess(others.max(), 1e-20 * p.G[k])
        self.assertAlmostEqual(p.variance, A**2 / 2, places=10)


class WelchSettings(unittest.TestCase):
    def test_summary_lines(self):
        p = Probe("WindowFunction Parzen\nFraction 0.1\n", 1001, 4, 1.0 / 86400)
        self.assertEqual(p.rc, 0, p.stderr)
        L = 250
        U = np.mean(taper_weights(L, 0.1, "Parzen") ** 2)
        expected = (
            "window function : Parzen\n"
            "window function fraction: 0.1\n"
            "Number of data points n : 1001\n"
            "Number of data used   N : 1000\n"
            "Number of segments    K : 7\n"
            "Length of segments    L : 250\n"
            f"U : {U:.6g}\n"
            "dt: 86400\n"
            f"scale for G to get Amplitude (mm): "
            f"{np.sqrt(2.0 / (L * 86400.0)) * 1000:.6g}\n")
        self.assertEqual(p.stdout, expected)

    def test_absent_labels_give_parzen_and_a_tenth(self):
        rng = np.random.default_rng(3)
        y = rng.normal(size=100)
        p = Probe("PhysicalUnit mm\n", 100, 2, 1.0, y)
        self.assertEqual(p.rc, 0, p.stderr)
        self.assertTrue(p.stdout.startswith(
            "Could not find label: WindowFunction\n"
            "Parzen window function is used.\n"
            "Could not find label: Fraction\n"
            "A fraction of 0.1 is used.\n"), p.stdout)
        expected = direct_welch(y, range(0, 51, 25),
                                taper_weights(50, 0.1, "Parzen"), 1.0)
        np.testing.assert_allclose(p.G, expected, rtol=1e-12)

    def test_fraction_zero_has_unit_window_power(self):
        p = Probe("WindowFunction Hann\nFraction 0\n", 20, 2, 1.0)
        self.assertEqual(p.rc, 0, p.stderr)
        self.assertIn("U : 1\n", p.stdout)

    def test_refused_settings_end_with_status_1(self):
        # (control text, n, segments, fs, expected text on standard error)
        table = [
            ("WindowFunction hann\nFraction 0.1\n", 100, 2, 1.0,
             "Unknown WindowFunction: hann\n"),
            ("WindowFunction Hann\nFraction 1.5\n", 100, 2, 1.0,
             "fraction must lie between 0 and 1, not:1.5\n"),
            ("WindowFunction Hann\nFraction -0.1\n", 100, 2, 1.0,
             "fraction must lie between 0 and 1, not:-0.1\n"),
            ("WindowFunction Hann\nFraction 0.1\n", 100, 0, 1.0,
             "Spectrum: the number of segments must be at least 1, not: 0\n"),
            ("WindowFunction Hann\nFraction 0.1\n", 3, 2, 1.0,
             "Spectrum: 3 data points in 2 segments leave fewer than 2 "
             "points per segment\n"),
            ("WindowFunction Hann\nFraction 0.1\n", 100, 2, 0.0,
             "Spectrum: the sampling frequency must be positive, not: 0\n"),
        ]
        for ctl, n, segments, fs, message in table:
            with self.subTest(message=message):
                p = Probe(ctl, n, segments, fs)
                self.assertEqual(p.rc, 1)
                self.assertEqual(p.stderr, message)
                self.assertNotIn("Number of data points", p.stdout)


if __name__ == "__main__":
    unittest.main()
