"""Design matrix and deterministic results report, checked against numpy.

Every column is recomputed here from its defining formula (days, no
normalisation, phases from MJD 51544) and compared with the matrix that
tests/tools/designmatrix_probe prints; a noise-free series built from known
coefficients must be fitted back exactly by ordinary least squares; the
amplitude is compared with scipy's Rice distribution.
"""
import datetime
import json
import math
import os
import subprocess
import tempfile
import unittest
from fractions import Fraction

import mpmath
import numpy as np
from scipy import stats

TOOLS_DIR = os.environ["TOOLS_DIR"]
FIXTURES_DIR = os.environ["FIXTURES_DIR"]
PROBE = os.path.join(TOOLS_DIR, "designmatrix_probe")
TINY = 1e-7             # a regressor row matches an epoch within 1e-7
STEP_TOLERANCE = 1e-5   # a break, offset or relaxation starts at the first
                        # epoch t >= its epoch - 1e-5
MJD2000 = 51544.0
TWO_PI = 6.283185307179586

# Events listed in the header of designmatrix_small.mom.
SMALL_OFFSETS = [55003.0, 55008.99999999]
SMALL_BREAKS = [55006.0, 55009.0]
SMALL_LOGS = [(55002.0, 4.0)]
SMALL_EXPS = [(55007.5, 3.0)]
SMALL_TANHS = [(55006.0, 2.0)]


def control_text(labels):
    """Control file: one "label value" line per entry; None = label alone."""
    lines = []
    for label, value in labels.items():
        lines.append(label if value is None else "%s %s" % (label, value))
    return "\n".join(lines) + "\n"


def small_labels(**extra):
    labels = {
        "DataFile": "designmatrix_small.mom",
        "DataDirectory": FIXTURES_DIR,
        "interpolate": "no",
        "PhysicalUnit": "mm",
        "estimateoffsets": "yes",
        "JSON": "yes",
    }
    labels.update(extra)
    return {k: v for k, v in labels.items() if v is not False}


class Run:
    """One run of the probe in a fresh directory."""

    def __init__(self, labels, mode, stdin_text=None, files=None, keep=()):
        with tempfile.TemporaryDirectory() as cwd:
            for name, text in (files or {}).items():
                with open(os.path.join(cwd, name), "w") as f:
                    f.write(text)
            ctl = os.path.join(cwd, "test.ctl")
            with open(ctl, "w") as f:
                f.write(control_text(labels))
            proc = subprocess.run(
                [PROBE, ctl, mode], cwd=cwd, capture_output=True, text=True,
                input=stdin_text if stdin_text is not None else "",
                timeout=120)
            self.status = proc.returncode
            self.stdout = proc.stdout
            self.stderr = proc.stderr
            # A sanitizer report may share the exit status of a fatal path.
            if "Sanitizer" in proc.stderr or "runtime error" in proc.stderr:
                raise AssertionError(proc.stderr)
            self.json_text = None
            self.seasonal = None
            path = os.path.join(cwd, "designmatrix.json")
            if os.path.exists(path):
                with open(path) as f:
                    self.json_text = f.read()
            self.kept = {}
            for name in keep:
                with open(os.path.join(cwd, name)) as f:
                    self.kept[name] = f.read()
            path = os.path.join(cwd, "varying_seasonal.mom")
            if os.path.exists(path):
                with open(path) as f:
                    self.seasonal = f.read()

    @property
    def json(self):
        """The results file; complete only after a report."""
        return json.loads(self.json_text)

    def matrix(self):
        header = None
        rows, frows = [], []
        for line in self.stdout.splitlines():
            words = line.split()
            if words[:1] == ["m"]:
                header = dict(zip(words[0::2], map(int, words[1::2])))
            elif words[:1] == ["H"]:
                rows.append([float(w) for w in words[1:]])
            elif words[:1] == ["F"]:
                frows.append([float(w) for w in words[1:]])
        rows = np.array(rows)
        return header, rows[:, 0], rows[:, 1], rows[:, 2:], np.array(frows)


def parse_regressors(text):
    rows = []
    for line in text.splitlines():
        if line.startswith("#") or not line.split():
            continue
        rows.append([float(w) for w in line.split()])
    return {row[0]: row[1:] for row in rows}


def read_regressors(path):
    with open(path) as f:
        return parse_regressors(f.read())


def started(t, e):
    return t >= e - STEP_TOLERANCE


def step(t, e):
    return started(t, e).astype(float)


def event_columns(t, offsets, logs, exps, tanhs):
    """Relaxations count their time from the onset, and from 0 at an epoch
    up to the tolerance before it."""
    cols = [step(t, e) for e in offsets]
    for e, T in logs:
        cols.append(np.where(started(t, e),
                             np.log(1 + np.maximum(t - e, 0) / T), 0.0))
    for e, T in exps:
        cols.append(np.where(started(t, e),
                             1 - np.exp(-np.maximum(t - e, 0) / T), 0.0))
    for e, T in tanhs:
        cols.append(0.5 * (np.tanh((t - e) / T) - 1))
    return cols


def periodic_columns(t, periods):
    cols = []
    for P in periods:
        arg = (t - MJD2000) * TWO_PI / P
        cols += [np.cos(arg), np.sin(arg)]
    return cols


def multitrend_columns(t, breaks):
    """Column s+1: time spent up to t in segment s (segment 0 from t[0])."""
    t0 = t[0]
    edges = [t0] + list(breaks)
    cols = [np.ones_like(t)]
    for s in range(len(breaks) + 1):
        start = edges[s]
        end = edges[s + 1] if s < len(breaks) else np.inf
        passed_start = started(t, start) if s > 0 else np.ones_like(t, bool)
        passed_end = started(t, end)
        col = np.where(passed_end, end - start if np.isfinite(end) else 0.0,
                       np.where(passed_start, t - start, 0.0))
        cols.append(col)
    return cols


def varying_raw_columns(t, N):
    phi = (t - MJD2000) * TWO_PI / 365.25
    x = 2 * (t - t[0]) / (t[-1] - t[0])
    cols = []
    for j in range(N + 1):
        Tj = np.polynomial.chebyshev.chebval(x, [0] * j + [1])
        cols += [np.cos(phi) * Tj, np.sin(phi) * Tj,
                 np.cos(2 * phi) * Tj, np.sin(2 * phi) * Tj]
    return cols


def orthogonalised(cols):
    """Column j minus its projection on the span of columns 0..j-1: what
    Gram-Schmidt without normalisation gives, whatever the algorithm."""
    A = np.column_stack(cols)
    out = [A[:, 0]]
    for j in range(1, A.shape[1]):
        coef, *_ = np.linalg.lstsq(A[:, :j], A[:, j], rcond=None)
        out.append(A[:, j] - A[:, :j] @ coef)
    return out


def channel_columns(t, x, regressors, nchannels):
    out = np.zeros((len(t), nchannels))
    for i, (ti, xi) in enumerate(zip(t, x)):
        if not math.isnan(xi):
            out[i] = regressors[ti][:nchannels]
    return [out[:, k] for k in range(nchannels)]


class SmallSeriesColumns(unittest.TestCase):
    """Every column of H for designmatrix_small.mom (12 daily epochs, two of
    them missing), against the formulas."""

    def setUp(self):
        self.reg_path = os.path.join(FIXTURES_DIR, "designmatrix_small.reg")

    def assert_columns(self, H, expected):
        self.assertEqual(H.shape[1], len(expected))
        for j, col in enumerate(expected):
            np.testing.assert_allclose(H[:, j], col, rtol=1e-12, atol=1e-12,
                                       err_msg="column %d" % j)

    def test_polynomial_periodic_events_channels(self):
        # 17 columns need 17 observed epochs: the small series and its
        # regressors continue for 7 more days after 55011.
        with open(os.path.join(FIXTURES_DIR, "designmatrix_small.mom")) as f:
            data = f.read() + "".join("%d.0 %d\n" % (55012 + k, k)
                                      for k in range(7))
        with open(self.reg_path) as f:
            reg = f.read() + "".join("%d.0 %d %d\n" % (55013 + k, k, -k)
                                     for k in range(6))
        run = Run(small_labels(
            DataFile="long.mom", DataDirectory=".",
            DegreePolynomial=3, ReferenceEpoch="2009 6 18",
            periodicsignals="5.5", seasonalsignal="yes",
            halfseasonalsignal="yes", estimatepostseismic="yes",
            estimateslowslipevent="yes", estimatemultivariate="yes",
            MultiVariateFile="long.reg"), "matrix",
            files={"long.mom": data, "long.reg": reg})
        self.assertEqual(run.status, 0, run.stderr)
        head, t, x, H, F = run.matrix()
        np.testing.assert_array_equal(t, 55000.0 + np.arange(19))
        self.assertEqual(head["Ncols"], 17)
        # 4 trend + 6 periodic, then the offsets (2009-06-18 is MJD 55000).
        self.assertEqual(head["first_offset_col"], 10)
        expected = [(t - 55000.0) ** j for j in range(4)]
        expected += periodic_columns(t, [5.5, 365.25, 182.625])
        expected += event_columns(t, SMALL_OFFSETS, SMALL_LOGS, SMALL_EXPS,
                                  SMALL_TANHS)
        expected += channel_columns(t, x, parse_regressors(reg), 2)
        self.assert_columns(H, expected)
        # An offset 1e-8 days before an epoch is already 1 at that epoch.
        self.assertEqual(H[9, 11], 1.0)
        self.assertEqual(H[8, 11], 0.0)
        # Missing epochs 55004 and 55005: zero channel columns, one F column
        # each.
        np.testing.assert_array_equal(H[[4, 5], -2:], 0.0)
        F_expected = np.zeros((19, 2))
        F_expected[4, 0] = F_expected[5, 1] = 1.0
        np.testing.assert_array_equal(F, F_expected)

    def test_hourly_events_typed_rounded_start_at_their_epoch(self):
        # Hourly epochs k/24 are no finite decimals: typed to 5 decimals,
        # 04:00, 07:00 and 10:00 lie 0.3 s after the epoch, and the last
        # epoch (11:00) typed 55197.45834 lies 0.6 s after it. Each event
        # must start at that epoch, as when typed exactly: the steps at
        # indices 4 and 11, the relaxations from 7 and 10 on with the time
        # counted from the epoch itself (exact fractions, no tolerance), the
        # segments of the trend from the break at 04:00 (typed to 12
        # decimals) and the one at 07:00 (typed rounded) on.
        t_exact = 55197.0 + np.arange(12) / 24.0
        data = "".join("%.12f %d\n" % (ti, k % 5)
                       for k, ti in enumerate(t_exact))
        b0, b1 = 55197.166666666667, 55197.29167
        header = ("# sampling period %.15f\n# offset 55197.16667\n"
                  "# offset 55197.45834\n# log 55197.29167 0.5\n"
                  "# exp 55197.41667 0.25\n# break %.12f\n# break %.5f\n"
                  % (1.0 / 24.0, b0, b1))
        labels = small_labels(DataFile="hourly.mom", DataDirectory=".",
                              estimatemultitrend="yes",
                              estimatepostseismic="yes")
        files = {"hourly.mom": header + data}
        run = Run(labels, "matrix", files=files)
        self.assertEqual(run.status, 0, run.stderr)
        head, t, x, H, F = run.matrix()
        self.assertNotIn("outside time span", run.stdout)
        self.assertEqual(head["Ncols"], 8)
        k = np.arange(12)
        t0 = t_exact[0]
        hours = (k - 7) / 24.0
        trend = [np.ones(12),
                 np.where(k >= 4, b0 - t0, t_exact - t0),
                 np.where(k >= 7, b1 - b0, np.where(k >= 4, t_exact - b0,
                                                    0.0)),
                 np.where(k >= 7, t_exact - b1, 0.0)]
        expected = [(k >= 4).astype(float), (k >= 11).astype(float),
                    np.where(k >= 7, np.log1p(np.maximum(hours, 0) / 0.5),
                             0.0),
                    np.where(k >= 10, -np.expm1(-np.maximum(k - 10, 0)
                                                / 24.0 / 0.25), 0.0)]
        np.testing.assert_allclose(H[:, :4], np.column_stack(trend),
                                   rtol=1e-12, atol=1e-12)
        np.testing.assert_array_equal(H[:, 4:6], np.column_stack(expected[:2]))
        # the time from the rounded onset differs from the exact one by
        # 0.3 s, less than 1e-4 of the hour or more that has elapsed
        np.testing.assert_allclose(H[:, 6:], np.column_stack(expected[2:]),
                                   rtol=1e-4, atol=0)
        self.assertEqual(H[7, 6], 0.0)
        self.assertEqual(H[10, 7], 0.0)

        # The offset at 04:00 lies on the first break, the one at 11:00 on
        # none: the trend is continuous at a break, so both are printed as
        # estimated.
        theta = [1.0, 0.5, -0.25, 0.125, 2.0, 3.0, 1.5, -2.5]
        error = [0.1, 0.05, 0.02, 0.01, 0.3, 0.4, 0.15, 0.25]
        run = report(labels, theta, error, files=files)
        self.assertEqual(run.status, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertIn("offset at %10.4f : %7.2f +/- %5.2f mm"
                      % (55197.16667, 2.0, 0.3), lines)
        self.assertIn("offset at %10.4f : %7.2f +/- %5.2f mm"
                      % (55197.45834, 3.0, 0.4), lines)

    def test_multitrend_breaks_and_defaults(self):
        run = Run(small_labels(estimatemultitrend="yes", DegreePolynomial=9),
                  "matrix")
        self.assertEqual(run.status, 0, run.stderr)
        head, t, x, H, F = run.matrix()
        # Degree not read with a multi-segment trend: no range error.
        self.assertNotIn("Polynomial", run.stdout)
        self.assertIn("No extra periodic signal is included.", run.stdout)
        self.assertIn("No classic seasonal_signal is specified.", run.stdout)
        self.assertIn("No classic halfseasonal_signal is specified.",
                      run.stdout)
        expected = multitrend_columns(t, SMALL_BREAKS)
        expected += [step(t, e) for e in SMALL_OFFSETS]
        self.assert_columns(H, expected)
        # By hand: at t = 55007 (b0 < t < b1): 1, b0 - t0, t - b0, 0;
        # at t = b1 = 55009: 1, 6, 3, 0.
        np.testing.assert_array_equal(H[7, :4], [1, 6, 1, 0])
        np.testing.assert_array_equal(H[9, :4], [1, 6, 3, 0])
        np.testing.assert_array_equal(H[11, :4], [1, 6, 3, 2])

    def test_trend_columns_by_label(self):
        # (labels, expected trend columns): reference epoch the middle of
        # the span when ReferenceEpoch is absent or empty.
        mid = (55000.0 + 55011.0) / 2
        cases = [
            ({}, 2, mid, "No Polynomial degree set, using offset + linear "
             "trend"),
            ({"DegreePolynomial": 0}, 1, mid, None),
            ({"DegreePolynomial": 6, "ReferenceEpoch": None}, 7, mid, None),
            ({"DegreePolynomial": 2, "ReferenceEpoch": "2010 1 1"}, 3,
             55197.0, None),
        ]
        for extra, ntrend, ref, notice in cases:
            with self.subTest(extra=extra):
                run = Run(small_labels(estimateoffsets="no", **extra),
                          "matrix")
                self.assertEqual(run.status, 0, run.stderr)
                head, t, x, H, F = run.matrix()
                self.assertEqual(head["first_offset_col"], -1)
                self.assert_columns(H, [(t - ref) ** j
                                        for j in range(ntrend)])
                if notice:
                    self.assertIn(notice, run.stdout)

    def test_forty_periods_accepted(self):
        # 82 columns on a daily series of 90 epochs.
        words = " ".join("%d.5" % (k + 2) for k in range(40))
        data = "# sampling period 1\n" + "".join(
            "%d.0 %d\n" % (55000 + k, k % 7) for k in range(90))
        run = Run(small_labels(DataFile="long.mom", DataDirectory=".",
                               periodicsignals=words,
                               estimateoffsets="no"), "matrix",
                  files={"long.mom": data})
        self.assertEqual(run.status, 0, run.stderr)
        head, t, x, H, F = run.matrix()
        periods = [k + 2.5 for k in range(40)]
        self.assert_columns(H, [np.ones_like(t), t - (55000 + 55089) / 2]
                            + periodic_columns(t, periods))

    def test_period_list_order_and_numeric_prefix(self):
        # Words first, then 365.25, then 182.625; "7.5days" is 7.5 (strtod).
        run = Run(small_labels(periodicsignals="7.5days 3",
                               seasonalsignal="yes",
                               halfseasonalsignal="yes",
                               estimateoffsets="no", DegreePolynomial=0),
                  "matrix")
        self.assertEqual(run.status, 0, run.stderr)
        head, t, x, H, F = run.matrix()
        self.assert_columns(H, [np.ones_like(t)] + periodic_columns(
            t, [7.5, 3.0, 365.25, 182.625]))

    def test_rebuild_adds_trial_offset_column(self):
        run = Run(small_labels(DegreePolynomial=1), "rebuild")
        self.assertEqual(run.status, 0, run.stderr)
        self.assertIn("before Ncols 4 first_offset_col 2", run.stdout)
        self.assertIn("after Ncols 5 first_offset_col 2", run.stdout)
        trial = [float(w) for w in
                 run.stdout.split("trial column")[1].split()]
        np.testing.assert_array_equal(trial, [0.0] + [1.0] * 11)

    def test_rebuild_without_offsets_has_no_offset_column(self):
        run = Run(small_labels(estimateoffsets="no"), "rebuild")
        self.assertEqual(run.status, 0, run.stderr)
        self.assertIn("after Ncols 2 first_offset_col -1", run.stdout)
        # The notices of the constructor appear once per build.
        self.assertEqual(run.stdout.count(
            "No extra periodic signal is included."), 2)


class FatalInputs(unittest.TestCase):
    """Bad labels and regressor files end the run with status 1 and a
    message on standard error."""

    def test_table(self):
        words39 = " ".join("%d" % (k + 2) for k in range(39))
        cases = [
            ("degree 7", {"DegreePolynomial": 7}, {},
             "Only polynomial degrees  between 0 and 6 are allowed"),
            ("degree -1", {"DegreePolynomial": -1}, {},
             "Only polynomial degrees  between 0 and 6 are allowed"),
            ("41 periods", {"periodicsignals": words39,
                            "seasonalsignal": "yes",
                            "halfseasonalsignal": "yes"}, {},
             "Only up to 40 periodic signals are allowed!"),
            ("period abc", {"periodicsignals": "3 abc"}, {},
             "Cannot have a 0 day period or Quarvel could not interpret: "
             "abc"),
            ("period 0", {"periodicsignals": "0"}, {},
             "Cannot have a 0 day period or Quarvel could not interpret: 0"),
            ("unit absent", {"PhysicalUnit": False}, {},
             "Could not find label: PhysicalUnit"),
            ("offsets absent", {"estimateoffsets": False}, {},
             "Could not find label: estimateoffsets"),
            ("N absent", {"estimatevaryingseasonal": "yes"}, {},
             "Could not find label: varyingseasonal_N"),
            ("N negative", {"estimatevaryingseasonal": "yes",
                            "varyingseasonal_N": -1}, {},
             "varyingseasonal_N must be 0 or more"),
            # 4N + 4 = 2^32 columns: must not wrap to a 0-column block.
            ("N huge", {"estimatevaryingseasonal": "yes",
                        "varyingseasonal_N": 2 ** 30 - 1,
                        "DegreePolynomial": 1},
             {}, "Need more memory to store Design Matrix\n"
                 "m=12, n=4294967298, Ngaps=2"),
            # 2 trend + 80004 seasonal + 2 offset columns on 10 observed
            # epochs (12 with the 2 missing ones): refused before anything
            # is built, so it ends at once instead of after minutes.
            ("N 20000", {"estimatevaryingseasonal": "yes",
                         "varyingseasonal_N": 20000}, {},
             "The deterministic model has 80008 parameters but the series "
             "only 10 observed epochs: it cannot be estimated"),
            ("file label absent", {"estimatemultivariate": "yes"}, {},
             "Could not find label: MultiVariateFile"),
            ("file absent", {"estimatemultivariate": "yes",
                             "MultiVariateFile": "nothere.reg"}, {},
             "Could not open nothere.reg"),
            ("no data row", {"estimatemultivariate": "yes",
                             "MultiVariateFile": "empty.reg"},
             {"empty.reg": "# only a comment\n\n   \n"},
             "holds no data row"),
            ("short row", {"estimatemultivariate": "yes",
                           "MultiVariateFile": "short.reg"},
             {"short.reg": "55000 1 2\n55001 1 2\n55002 1\n55003 1 2\n"
                           "55006 1 2\n55011 1 2\n"},
             "55002"),
            ("reference epoch 2 words", {"ReferenceEpoch": "2010 1"}, {},
             "Correct usage: ReferenceEpoch year month day"),
        ]
        for name, extra, files, message in cases:
            with self.subTest(name):
                run = Run(small_labels(**extra), "matrix", files=files)
                self.assertEqual(run.status, 1, run.stdout + run.stderr)
                self.assertIn(message, run.stderr)
                self.assertNotIn("\nH ", "\n" + run.stdout)

    def test_columns_up_to_the_observed_epochs(self):
        # 10 observed epochs: 6 trend, 2 periodic and 2 offset columns are
        # as many and accepted; one trend column more is refused.
        run = Run(small_labels(DegreePolynomial=5, periodicsignals="3"),
                  "matrix")
        self.assertEqual(run.status, 0, run.stderr)
        self.assertIn("m 12 Ncols 10 Ngaps 2", run.stdout)
        run = Run(small_labels(DegreePolynomial=6, periodicsignals="3"),
                  "matrix")
        self.assertEqual(run.status, 1)
        self.assertEqual(run.stderr,
                         "The deterministic model has 11 parameters but the "
                         "series only 10 observed epochs: it cannot be "
                         "estimated\n")

    def test_reference_epoch_count_on_stdout(self):
        run = Run(small_labels(ReferenceEpoch="2010 1"), "matrix")
        self.assertIn("Nnumbers=2", run.stdout)

    def test_regressor_file_starting_late(self):
        text = "".join("%d.0 1 2\n" % (55001 + k) for k in range(11))
        run = Run(small_labels(estimatemultivariate="yes",
                               MultiVariateFile="late.reg"), "matrix",
                  files={"late.reg": text})
        self.assertEqual(run.status, 1)
        lines = run.stderr.splitlines()
        self.assertEqual(lines, [
            "Epoch of multivariate file is: 55001",
            "Epoch in observations at i=0 is: 55000",
            "This should not happen!",
            "Multivariate time series is too short?",
            "rows multivariate=11"])

    def test_period_list_longer_than_forty_words(self):
        # The list holds 40 places: a longer line is refused, and the
        # message names that capacity.
        for count in (41, 42):
            with self.subTest(count=count):
                words = " ".join("%d" % (k + 2) for k in range(count))
                run = Run(small_labels(periodicsignals=words), "matrix")
                self.assertEqual(run.status, 1, run.stdout + run.stderr)
                self.assertIn("40", run.stderr)
                self.assertNotIn("41", run.stderr)

    def test_regressor_row_just_over_tiny_before_is_passed(self):
        # A row at 55000 - 1e-7 lies 1.00000761e-7 days (more than tiny)
        # before the first epoch: the cursor passes it and matches 55000.
        early = 55000.0 - 1e-7
        self.assertGreater(55000.0 - early, TINY)
        text = "%r 9 9\n" % early
        text += "".join("%d.0 %d 2\n" % (55000 + k, k) for k in range(12))
        run = Run(small_labels(estimatemultivariate="yes",
                               estimateoffsets="no", DegreePolynomial=0,
                               MultiVariateFile="near.reg"), "matrix",
                  files={"near.reg": text})
        self.assertEqual(run.status, 0, run.stderr)
        head, t, x, H, F = run.matrix()
        expected = np.where(np.isnan(x), 0.0, np.arange(12.0))
        np.testing.assert_array_equal(H[:, 1], expected)

    def test_regressor_file_ending_early(self):
        # Every row used before the last observed epoch: the last row is
        # shown.
        text = "".join("%d.0 1 2\n" % (55000 + k) for k in range(11))
        run = Run(small_labels(estimatemultivariate="yes",
                               MultiVariateFile="early.reg"), "matrix",
                  files={"early.reg": text})
        self.assertEqual(run.status, 1)
        self.assertIn("Epoch of multivariate file is: 55010", run.stderr)
        self.assertIn("Epoch in observations at i=11 is: 55011", run.stderr)

    def test_gap_matrix_without_gaps(self):
        text = "".join("%d.0 1.0\n" % (55000 + k) for k in range(5))
        labels = small_labels(DataFile="nogaps.mom", DataDirectory=".")
        run = Run(labels, "F", files={"nogaps.mom": text})
        self.assertEqual(run.status, 1, run.stderr)
        self.assertIn("DesignMatrix: Warning! asking for F but Ngaps=0!",
                      run.stderr)


# A weekly series of 110 epochs (about two years), four of them missing,
# built here from known coefficients; with every column type the least-
# squares fit must give the coefficients back.
WEEKLY_T = 55000.0 + 7.0 * np.arange(110)
WEEKLY_GAPS = [5, 6, 40, 77]
WEEKLY_OFFSETS = [55100.0, 55350.0]
WEEKLY_BREAKS = [55200.0, 55400.0]
WEEKLY_LOGS = [(55300.0, 30.0)]
WEEKLY_EXPS = [(55500.0, 60.0)]
WEEKLY_TANHS = [(55600.0, 20.0)]


def weekly_regressors():
    days = np.arange(54990.0, 55800.0)
    return {d: [math.sin(d / 37.0), ((d * 7) % 13) / 13.0] for d in days}


def weekly_files(y):
    header = ["# sampling period 7.0"]
    header += ["# offset %.1f" % e for e in WEEKLY_OFFSETS]
    header += ["# break %.1f" % e for e in WEEKLY_BREAKS]
    header += ["# log %.1f %.1f" % e for e in WEEKLY_LOGS]
    header += ["# exp %.1f %.1f" % e for e in WEEKLY_EXPS]
    header += ["# tanh %.1f %.1f" % e for e in WEEKLY_TANHS]
    lines = ["%.1f %.12f" % (ti, yi) for i, (ti, yi) in
             enumerate(zip(WEEKLY_T, y)) if i not in WEEKLY_GAPS]
    reg = ["%.1f %.17g %.17g" % (d, v[0], v[1])
           for d, v in sorted(weekly_regressors().items())]
    return {"weekly.mom": "\n".join(header + lines) + "\n",
            "weekly.reg": "\n".join(reg) + "\n"}


def weekly_labels(**extra):
    labels = {
        "DataFile": "weekly.mom", "DataDirectory": ".", "interpolate": "no",
        "PhysicalUnit": "mm", "estimateoffsets": "yes", "JSON": "yes",
        "estimatepostseismic": "yes", "estimateslowslipevent": "yes",
        "estimatemultivariate": "yes", "MultiVariateFile": "weekly.reg",
    }
    labels.update(extra)
    return labels


def weekly_x():
    x = np.ones_like(WEEKLY_T)
    x[WEEKLY_GAPS] = np.nan
    return x


class LeastSquaresRecovery(unittest.TestCase):

    def fit(self, labels, y, expected_H):
        files = weekly_files(y)
        run = Run(labels, "matrix", files=files)
        self.assertEqual(run.status, 0, run.stderr)
        head, t, x, H, F = run.matrix()
        np.testing.assert_array_equal(t, WEEKLY_T)
        self.assertEqual(H.shape[1], expected_H.shape[1])
        observed = ~np.isnan(x)
        theta, *_ = np.linalg.lstsq(H[observed], x[observed], rcond=None)
        return run, H, theta, files

    def test_polynomial_model(self):
        ref = 55197.0  # 2010-01-01
        t = WEEKLY_T
        cols = [(t - ref) ** j for j in range(3)]
        cols += periodic_columns(t, [29.5, 365.25, 182.625])
        cols += event_columns(t, WEEKLY_OFFSETS, WEEKLY_LOGS, WEEKLY_EXPS,
                              WEEKLY_TANHS)
        cols += channel_columns(t, weekly_x(), weekly_regressors(), 2)
        A = np.column_stack(cols)
        coef = np.array([3.0, 0.01, -2e-5, 1.5, -0.5, 2.0, 1.0, -0.7, 0.3,
                         4.0, -2.5, 1.2, 0.8, -1.1, 0.6, -0.9])
        y = A @ coef
        labels = weekly_labels(DegreePolynomial=2, ReferenceEpoch="2010 1 1",
                               periodicsignals="29.5", seasonalsignal="yes",
                               halfseasonalsignal="yes")
        run, H, theta, files = self.fit(labels, y, A)
        np.testing.assert_allclose(theta, coef, rtol=1e-6, atol=1e-9)

        # The fitted model H*theta at every observed epoch (6 decimals).
        labels["OutputFile"] = "fitted.mom"
        text = " ".join("%.17g" % v for v in theta) + "\n"
        run = Run(labels, "xhat", stdin_text=text, files=files,
                  keep=["fitted.mom"])
        self.assertEqual(run.status, 0, run.stderr)
        rows = np.array([[float(w) for w in line.split()]
                         for line in run.kept["fitted.mom"].splitlines()])
        observed = [i for i in range(len(y)) if i not in WEEKLY_GAPS]
        np.testing.assert_array_equal(rows[:, 0], WEEKLY_T[observed])
        np.testing.assert_allclose(rows[:, 2], y[observed], atol=1.5e-6)

    def test_multitrend_varying_seasonal_model(self):
        t = WEEKLY_T
        N = 1
        raw = varying_raw_columns(t, N)
        cols = multitrend_columns(t, WEEKLY_BREAKS) + raw
        rest = event_columns(t, WEEKLY_OFFSETS, WEEKLY_LOGS, WEEKLY_EXPS,
                             WEEKLY_TANHS)
        rest += channel_columns(t, weekly_x(), weekly_regressors(), 2)
        A = np.column_stack(cols + rest)
        coef_trend = [2.0, 0.01, -0.02, 0.005]
        coef_raw = [1.0, -0.5, 0.3, 0.2, 0.4, 0.1, -0.2, 0.05]
        coef_rest = [4.0, -2.5, 1.2, 0.8, -1.1, 0.6, -0.9]
        coef = np.array(coef_trend + coef_raw + coef_rest)
        y = A @ coef
        labels = weekly_labels(estimatemultitrend="yes",
                               estimatevaryingseasonal="yes",
                               varyingseasonal_N=N)
        run, H, theta, files = self.fit(labels, y, A)
        self.assertIn("varyingseasonal_N = 1", run.stdout)
        # Orthogonalised block: each column is the raw column minus its
        # projection on the earlier ones.
        block = slice(4, 12)
        for j, col in enumerate(orthogonalised(raw)):
            np.testing.assert_allclose(H[:, 4 + j], col, rtol=1e-9,
                                       atol=1e-9 * np.abs(col).max())
        np.testing.assert_allclose(theta[:4], coef_trend, rtol=1e-6)
        np.testing.assert_allclose(theta[12:], coef_rest, rtol=1e-6)
        signal = np.column_stack(raw) @ np.array(coef_raw)
        np.testing.assert_allclose(H[:, block] @ theta[block], signal,
                                   atol=1e-8)

        # The report writes the fitted seasonal signal at every epoch, gaps
        # included, with 6 decimals; later console numbers get 5 decimals.
        text = " ".join("%.17g" % v for v in theta) + "\n"
        text += " ".join("0.01" for v in theta) + "\n"
        run = Run(labels, "report", stdin_text=text, files=files)
        self.assertEqual(run.status, 0, run.stderr)
        lines = run.seasonal.splitlines()
        self.assertEqual(len(lines), 110)
        self.assertEqual(lines[0].split("  ")[0], "55000.000000")
        values = np.array([float(line.split("  ")[1]) for line in lines])
        np.testing.assert_allclose(values, signal, atol=1.5e-6)
        self.assertIn("after report: 1.00000", run.stdout)


def report(labels, theta, error, files=None):
    text = " ".join("%.17g" % v for v in theta) + "\n"
    text += " ".join("%.17g" % v for v in error) + "\n"
    return Run(labels, "report", stdin_text=text, files=files)


class Report(unittest.TestCase):

    def test_polynomial_trend_lines_and_members(self):
        run = report(small_labels(DegreePolynomial=3,
                                  ReferenceEpoch="2010 1 1",
                                  estimateoffsets="no"),
                     [1.0, 0.002, 3e-6, 4e-9], [0.1, 0.0002, 5e-7, 6e-10])
        self.assertEqual(run.status, 0, run.stderr)
        lines = run.stdout.splitlines()
        y = 365.25
        self.assertIn("bias : 1.000 +/- 0.100 mm (at 2010/1/1, 0:0:0.000)",
                      lines)
        self.assertIn("trend: %.3f +/- %.3f mm/year" % (0.002 * y,
                                                        0.0002 * y), lines)
        self.assertIn("quadratic (half acceleration): %.3f +/- %.3f mm/year^2"
                      % (3e-6 * y * y, 5e-7 * y * y), lines)
        self.assertIn("degree 3: %.3f +/- %.3f mm/year^3"
                      % (4e-9 * y ** 3, 6e-10 * y ** 3), lines)
        # The results file holds 6 significant digits.
        self.assertEqual(run.json["trend"], 0.7305)
        self.assertEqual(run.json["trend_sigma"], 0.07305)
        # No offsets: three empty lists, jumps_sigmas last.
        self.assertEqual(run.json["jumps_epochs"], [])
        self.assertEqual(run.json["jumps_sizes"], [])
        self.assertEqual(list(run.json)[-1], "jumps_sigmas")
        self.assertIn("after report: 1.000", run.stdout)

    def test_degree_zero_has_no_trend_member(self):
        run = report(small_labels(DegreePolynomial=0, estimateoffsets="no"),
                     [1.0], [0.1])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertNotIn("trend", run.json)
        self.assertNotIn("trend:", run.stdout)

    def test_bias_date_rounded_to_the_millisecond(self):
        # Daily series of 11 epochs from these starts: the reference epoch,
        # the middle of the span, lies just below a tenth of a day, which
        # split before rounding would show as '2:23:60.000'. The truth is
        # the double's exact value rounded to the millisecond by datetime.
        for start in ("55000.1", "55197.7", "55000.3"):
            with self.subTest(start=start):
                epochs = ["%.1f" % (float(start) + k) for k in range(11)]
                data = "# sampling period 1\n" + "".join(
                    "%s %d\n" % (e, k) for k, e in enumerate(epochs))
                run = report(small_labels(DataFile="late.mom",
                                          DataDirectory=".",
                                          DegreePolynomial=0,
                                          estimateoffsets="no"),
                             [1.0], [0.1], files={"late.mom": data})
                self.assertEqual(run.status, 0, run.stderr)
                mid = (float(epochs[0]) + float(epochs[-1])) / 2.0
                ms = round(Fraction(mid) * 86400000)
                t = (datetime.datetime(1858, 11, 17)
                     + datetime.timedelta(milliseconds=ms))
                line = ("bias : 1.000 +/- 0.100 mm (at %d/%d/%d, %d:%d:%d.%03d)"
                        % (t.year, t.month, t.day, t.hour, t.minute,
                           t.second, t.microsecond // 1000))
                self.assertIn(line, run.stdout.splitlines())
                self.assertNotIn(":60.", run.stdout)

    def test_multitrend_offsets_on_breaks(self):
        # Breaks 55006 and 55009 (t0 = 55000); the second offset lies
        # 1e-8 days before the second break and starts at the same epoch:
        # it is on it.
        theta = [1.0, 0.5, -0.25, 0.125, 2.0, 3.0]
        error = [0.1, 0.05, 0.02, 0.01, 0.3, 0.4]
        run = report(small_labels(estimatemultitrend="yes"), theta, error)
        self.assertEqual(run.status, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertIn("bias : 1.000 +/- 0.100 mm", lines)
        trend = [l for l in lines if l.startswith("trend: ")]
        self.assertEqual(trend, [
            "trend: %.3f +/- %.3f mm/year" % (v * 365.25, e * 365.25)
            for v, e in zip(theta[1:4], error[1:4])])
        self.assertNotIn("trend", run.json)
        # Offset 55003 is on no break, the other on the break 55009: the
        # trend is continuous at a break (its columns count the time spent
        # in each segment), so an offset is the step itself, on a break or
        # not, and both are printed as estimated, as the results file holds
        # them.
        self.assertIn("offset at %10.4f : %7.2f +/- %5.2f mm"
                      % (55003.0, 2.0, 0.3), lines)
        self.assertIn("offset at %10.4f : %7.2f +/- %5.2f mm"
                      % (55008.99999999, 3.0, 0.4), lines)
        self.assertEqual(run.json["jumps_sizes"], [2.0, 3.0])
        self.assertEqual(run.json["jumps_sigmas"], [0.3, 0.4])
        self.assertEqual(len(run.json["jumps_epochs"]), 2)

    def test_periodic_lines_keys_and_events(self):
        reg = os.path.join(FIXTURES_DIR, "designmatrix_small.reg")
        labels = small_labels(DegreePolynomial=0, seasonalsignal="yes",
                              estimatepostseismic="yes",
                              estimateslowslipevent="yes",
                              estimatemultivariate="yes",
                              MultiVariateFile=reg)
        # bias, cos, sin, 2 offsets, log, exp, tanh, 2 channels
        theta = [1.0, 3.0, -4.0, 2.0, 3.0, 1.5, -2.5, 0.75, 1.25, -0.5]
        error = [0.1, 0.2, 0.2, 0.3, 0.4, 0.15, 0.25, 0.05, 0.01, 0.02]
        run = report(labels, theta, error)
        self.assertEqual(run.status, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertIn("cos  365.250 : 3.000000 +/- 0.200000 mm", lines)
        self.assertIn("sin  365.250 : -4.000000 +/- 0.200000 mm", lines)
        mean, std = stats.rice.stats(5.0 / 0.2, scale=0.2, moments="mv")
        self.assertIn("amp  365.250 : %f +/- %f mm" % (mean, math.sqrt(std)),
                      lines)
        pha = [l for l in lines if l.startswith("pha  365.250 : ")]
        self.assertEqual(len(pha), 1)
        value = float(pha[0].split()[3])
        self.assertAlmostEqual(value, math.degrees(math.atan2(-4, 3)),
                               delta=0.2)
        j = run.json
        self.assertEqual(j["cos_365.250"], 3.0)
        self.assertEqual(j["cos_365.250_sigma"], 0.2)
        self.assertEqual(j["sin_365.250"], -4.0)
        self.assertEqual(j["sin_365.250_sigma"], 0.2)
        self.assertAlmostEqual(j["amp_365.250"], mean, delta=1e-5 * mean)
        self.assertAlmostEqual(j["pha_365.250"], value, delta=1e-4)
        keys = list(j)
        self.assertLess(keys.index("cos_365.250"), keys.index("sin_365.250"))
        self.assertLess(keys.index("sin_365.250_sigma"),
                        keys.index("amp_365.250"))
        self.assertEqual(keys[-4:-3], ["pha_365.250_sigma"])
        self.assertIn("log relaxation at %10.4f (T=%8.2f) : %7.2f +/- %5.2f mm"
                      % (55002.0, 4.0, 1.5, 0.15), lines)
        self.assertIn("exp relaxation at %10.4f (T=%8.2f) : %7.2f +/- %5.2f mm"
                      % (55007.5, 3.0, -2.5, 0.25), lines)
        self.assertIn("tanh sse at %10.4f (T=%8.2f) : %7.2f +/- %5.2f mm"
                      % (55006.0, 2.0, 0.75, 0.05), lines)
        self.assertIn("scale factor of channel 1 :    1.25 +/-  0.01", lines)
        self.assertIn("scale factor of channel 2 :   -0.50 +/-  0.02", lines)
        order = [l.split()[0] for l in lines
                 if l.split()[:1] and l.split()[0] in
                 ("bias", "cos", "sin", "amp", "pha", "offset", "log", "exp",
                  "tanh", "scale")]
        self.assertEqual(order, ["bias", "cos", "sin", "amp", "pha",
                                 "offset", "offset", "log", "exp", "tanh",
                                 "scale", "scale"])


class Amplitude(unittest.TestCase):
    """compute_Amp: mean and standard deviation of the Rice distribution with
    parameters A and sigma: mean sigma*sqrt(pi/2)*1F1(-1/2; 1; -A^2/(2
    sigma^2)) (mpmath), variance 2 sigma^2 + A^2 - mean^2; scipy's
    stats.rice where its quadrature is reliable."""

    def amp(self, a, b, sigma):
        out = subprocess.run([PROBE, "amp", repr(a), repr(b), repr(sigma)],
                             capture_output=True, text=True, timeout=60,
                             stdin=subprocess.DEVNULL)
        self.assertEqual(out.returncode, 0, out.stderr)
        return [float(w) for w in out.stdout.split()]

    def test_against_mpmath_hyp1f1(self):
        mpmath.mp.dps = 40
        for a, b, sigma in [(0.0, 0.0, 1.0), (0.3, 0.4, 1.0),
                            (1.0, 1.0, 0.5), (3.0, -4.0, 0.7),
                            (-20.0, 5.0, 2.0), (30.0, 40.0, 0.5),
                            (300.0, -400.0, 0.25)]:
            with self.subTest(a=a, b=b, sigma=sigma):
                A = mpmath.sqrt(mpmath.mpf(a) ** 2 + mpmath.mpf(b) ** 2)
                s = mpmath.mpf(sigma)
                mean = s * mpmath.sqrt(mpmath.pi / 2) * mpmath.hyp1f1(
                    -0.5, 1, -A ** 2 / (2 * s ** 2))
                deviation = mpmath.sqrt(2 * s ** 2 + A ** 2 - mean ** 2)
                amp, amp_sigma = self.amp(a, b, sigma)
                self.assertAlmostEqual(amp, float(mean), delta=1e-12 * amp)
                # The deviation is a difference of nearly equal squares
                # once A >> sigma: relative accuracy eps*(A/sigma)^2.
                tol = 1e-12 * max(1.0, float(A / s) ** 2)
                self.assertAlmostEqual(amp_sigma, float(deviation),
                                       delta=tol * float(deviation))

    def test_against_scipy_rice(self):
        for a, b, sigma in [(0.3, 0.4, 1.0), (3.0, -4.0, 0.7)]:
            with self.subTest(a=a, b=b, sigma=sigma):
                A = math.hypot(a, b)
                mean, var = stats.rice.stats(A / sigma, scale=sigma,
                                             moments="mv")
                amp, amp_sigma = self.amp(a, b, sigma)
                self.assertAlmostEqual(amp, float(mean), delta=1e-8 * amp)
                self.assertAlmostEqual(amp_sigma, math.sqrt(var),
                                       delta=1e-7 * amp_sigma)

    def test_zero_amplitude_closed_form(self):
        # Rayleigh: mean sigma*sqrt(pi/2), deviation sigma*sqrt(2 - pi/2).
        amp, amp_sigma = self.amp(0.0, 0.0, 2.0)
        self.assertAlmostEqual(amp, 2 * 1.2533141373155, places=12)
        self.assertAlmostEqual(amp_sigma, 2 * 0.6551363775620, places=12)

    def test_large_amplitude_tends_to_A(self):
        amp, amp_sigma = self.amp(3e4, 4e4, 1.0)
        # Mean A + sigma^2/(2A) + ..., deviation -> sigma.
        self.assertAlmostEqual(amp, 5e4 + 1 / 1e5, delta=1e-6)
        self.assertAlmostEqual(amp_sigma, 1.0, delta=1e-3)

    def test_zero_sigma_is_the_amplitude(self):
        self.assertEqual(self.amp(3.0, 4.0, 0.0), [5.0, 0.0])


if __name__ == "__main__":
    unittest.main()
