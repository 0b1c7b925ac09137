#!/usr/bin/python3
"""Writes the synthetic hourly series of the whole-run benchmark of
stepprobe, with its control file and the truth it was made from.

    make_hourly_series.py [--epochs 43830] [--gaps 0.1] [--seed 20240611]
                          [--outdir .] [--name hourly5y]
                          [--sampling-hours 1] [--method M]
                          [--true-params A,D]

Files written to OUTDIR:
  NAME.mom        hourly series in mm ("# sampling period" 1/24 day, one
                  "# offset" line, then "MJD value" per observed epoch)
  NAME.ctl        stepprobe control file: White + Powerlaw, trend, annual
                  and semi-annual signals, offsets estimated
  NAME.truth.json epochs and sizes of the listed offset and of the step that
                  the file does not list (the one the search must find)

The series (43830 epochs = 5 years of hours by default): a bias of 10 mm, a
trend of 2.5 mm/yr, an annual signal of 3 mm and a semi-annual one of 1 mm,
a listed offset of 8 mm at 30 % of the span and an unlisted step of -12 mm
at 62 %, plus white noise of 4 mm and power-law noise (d = 0.4) driven by
1 mm. Missing: a few blocks (2, 5 and 10 days, shortened for short series)
and then single epochs at random until GAPS of all epochs are missing; the
first, second and last epoch and the epochs of the offset and the step are
kept.

Deterministic: the random numbers come from Python's random.random() with
the given seed (whose sequence Python keeps from version to version),
turned into normal deviates by the Box-Muller transform.
"""
import argparse
import json
import math
import os
import random

import numpy as np

T0 = 58849.0          # 1 January 2020, 0 h (MJD)
YEAR = 365.25         # days

BIAS = 10.0           # mm
TREND = 2.5           # mm/yr
ANNUAL = 3.0          # mm
SEMIANNUAL = 1.0      # mm
OFFSET = 8.0          # mm, listed in the header
STEP = -12.0          # mm, not listed: the search must find it
SIGMA_WHITE = 4.0     # mm
SIGMA_POWERLAW = 1.0  # mm, driving noise of the power-law component
D = 0.4               # fractional difference of the power-law noise

BLOCK_DAYS = (2, 5, 10)              # lengths of the missing blocks
BLOCK_STARTS = (0.15, 0.45, 0.8)     # their starts, as fractions of m


def normal_deviates(rng, n):
    """n standard normal deviates from rng.random() (Box-Muller)."""
    out = np.empty(n)
    for i in range(0, n, 2):
        u1 = 1.0 - rng.random()          # in (0, 1]: log(u1) is finite
        u2 = rng.random()
        radius = math.sqrt(-2.0 * math.log(u1))
        out[i] = radius * math.cos(2.0 * math.pi * u2)
        if i + 1 < n:
            out[i + 1] = radius * math.sin(2.0 * math.pi * u2)
    return out


def powerlaw_noise(w, d):
    """Power-law noise: w filtered by (1 - B)^-d, whose impulse response
    h_0 = 1, h_k = h_(k-1) (k - 1 + d) / k (Hosking 1981); the convolution
    is done by FFT, zero-padded so that it is linear, not circular."""
    n = len(w)
    h = np.empty(n)
    h[0] = 1.0
    k = np.arange(1, n)
    h[1:] = np.cumprod((k - 1 + d) / k)
    size = 1 << (2 * n - 1).bit_length()
    y = np.fft.irfft(np.fft.rfft(h, size) * np.fft.rfft(w, size), size)
    return y[:n]


def missing_epochs(rng, m, fraction, keep, per_day):
    """Indices of the missing epochs: the blocks, then single epochs drawn
    at random until round(fraction * m) are missing; never one in keep."""
    target = int(round(fraction * m))
    missing = set()
    block_scale = min(1.0, m / 43830.0)
    for days, start in zip(BLOCK_DAYS, BLOCK_STARTS):
        length = max(1, int(round(per_day * days * block_scale)))
        first = int(start * m)
        for i in range(first, min(first + length, m)):
            if len(missing) < target and i not in keep:
                missing.add(i)
    candidates = m - len(keep)
    if target > candidates:
        raise SystemExit("too many gaps for %d epochs" % m)
    while len(missing) < target:
        i = int(rng.random() * m)
        if i not in keep:
            missing.add(i)
    return missing


def write_mom(path, t, x, missing, offset_epoch, dt):
    with open(path, "w") as fp:
        fp.write("# sampling period %r\n" % dt)
        fp.write("# offset %.6f\n" % offset_epoch)
        for i in range(len(t)):
            if i not in missing:
                fp.write("%.6f %.4f\n" % (t[i], x[i]))


def write_control(path, name, method, true_params):
    with open(path, "w") as fp:
        fp.write("DataFile %s.mom\n" % name)
        fp.write("DataDirectory ./\n")
        fp.write("OutputFile %s_fit.mom\n" % name)
        fp.write("interpolate no\n")
        fp.write("PhysicalUnit mm\n")
        fp.write("NoiseModels White Powerlaw\n")
        fp.write("DegreePolynomial 1\n")
        fp.write("seasonalsignal yes\n")
        fp.write("halfseasonalsignal yes\n")
        fp.write("estimateoffsets yes\n")
        if method:
            fp.write("LikelihoodMethod %s\n" % method)
        if true_params:
            fp.write("TrueParams %s\n" % " ".join(true_params.split(",")))


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("--epochs", type=int, default=43830,
                        help="number of hourly epochs, gaps included "
                        "(default 43830, five years)")
    parser.add_argument("--gaps", type=float, default=0.1,
                        help="fraction of missing epochs (default 0.1)")
    parser.add_argument("--seed", type=int, default=20240611)
    parser.add_argument("--outdir", default=".")
    parser.add_argument("--name", default="hourly5y")
    parser.add_argument("--sampling-hours", type=float, default=1.0,
                        help="sampling period in hours (default 1; 24 "
                        "gives a daily series)")
    parser.add_argument("--method", help="LikelihoodMethod of the control "
                        "file (default: none, the program chooses)")
    parser.add_argument("--true-params", help="TrueParams of the control "
                        "file, comma-separated (default: none, estimated)")
    opts = parser.parse_args()
    m = opts.epochs
    if not 100 <= m <= 10_000_000:
        parser.error("--epochs must be 100 to 1e7")
    if not 0.0 <= opts.gaps <= 0.6:
        parser.error("--gaps must be 0 to 0.6")
    if not opts.sampling_hours > 0.0:
        parser.error("--sampling-hours must be positive")
    dt = opts.sampling_hours / 24.0

    rng = random.Random(opts.seed)
    i_offset, i_step = int(0.3 * m), int(0.62 * m)
    t = T0 + dt * np.arange(m)
    years = (t - t[0]) / YEAR
    phase = 2.0 * math.pi * years
    signal = (BIAS + TREND * years + ANNUAL * np.cos(phase - 0.7) +
              SEMIANNUAL * np.cos(2.0 * phase + 1.1))
    signal[i_offset:] += OFFSET
    signal[i_step:] += STEP
    noise = SIGMA_WHITE * normal_deviates(rng, m) + \
        SIGMA_POWERLAW * powerlaw_noise(normal_deviates(rng, m), D)
    keep = {0, 1, m - 1, i_offset, i_step}
    missing = missing_epochs(rng, m, opts.gaps, keep, 1.0 / dt)

    os.makedirs(opts.outdir, exist_ok=True)
    base = os.path.join(opts.outdir, opts.name)
    write_mom(base + ".mom", t, signal + noise, missing, t[i_offset], dt)
    write_control(base + ".ctl", opts.name, opts.method, opts.true_params)
    truth = {"epochs": m, "missing": len(missing), "seed": opts.seed,
             "sampling_period_days": dt,
             "listed_offset_mjd": round(float(t[i_offset]), 6),
             "listed_offset_mm": OFFSET,
             "step_mjd": round(float(t[i_step]), 6), "step_mm": STEP,
             "step_index": i_step}
    with open(base + ".truth.json", "w") as fp:
        json.dump(truth, fp, indent=1)
    print("wrote %s.mom (%d epochs, %d missing), %s.ctl, %s.truth.json"
          % (base, m, len(missing), base, base))


if __name__ == "__main__":
    main()
