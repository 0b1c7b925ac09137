"""The fast offset search and the pieces of the fast likelihood method it
stands on, against independent truths.

- Search: the method's compute_BIC_cs against the literal per-epoch solve
  (tests/tools/literal_search.h, run by `likelihood_probe search`), which
  replaces the trial column and solves the normal equations afresh for every
  epoch with direct convolutions instead of FFTs. Both must give every
  criterion to 1e-9 relative and skip the same epochs. For White + Powerlaw
  noise the literal values are also held against a dense numpy computation
  (Cholesky factor of the covariance of the observed epochs, one least
  squares per epoch), and the skipped epochs against the rank of the
  augmented design matrix.
- stepprobe end to end on three fixtures whose trial offset position (the
  second epoch) duplicates another column: "stepprobe.out" against the dense
  computation, and the planted offset found.
- The gap correction: U'U = inv(T)[G][:, G] for the Cholesky factor U of
  F'T^-1F, and the solve against dense generalised least squares, for 0 to
  60 % gaps including gaps at both ends.
- The FFT products of step2 against numpy.convolve.
- One and eight threads give the same stepprobe results.

Some cases duplicate another column with the trial column at the second
epoch (an offset listed there, gaps before one, the first value missing):
the set-up solve of the search must not end the run there.
"""
import math
import os
import re
import subprocess
import tempfile
import unittest

# The probes take the caller's environment with their own thread count;
# numpy's BLAS stays on one thread (set before numpy starts its pool).
_PROBE_ENV = dict(os.environ)
_PROBE_ENV.setdefault("OMP_WAIT_POLICY", "passive")
os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["OMP_NUM_THREADS"] = "1"

import numpy as np  # noqa: E402
from scipy import linalg, stats  # noqa: E402

from test_likelihood import (ProbeRun, dense_gls, steps,  # noqa
                             design_matrix, model_acov, series_values)

FIXTURES_DIR = os.environ["FIXTURES_DIR"]
STEPPROBE = os.environ["STEPPROBE"]
SKIP = 9.9e99
T0 = 55000.5
POWERLAW = [0.6, 0.3]     # fraction angle, d of White + Powerlaw


# ------------------------------------------------------------------ series
def make_series(m, gaps=(), offsets=(), planted=None, seed=3):
    """Epochs and values of test_likelihood's series (NaN at the gaps)."""
    return series_values(m, gaps, offsets, seed, planted)


def mom_text(t, x, offsets=(), breaks=()):
    """A gap is a missing line: the sampling period fills it in."""
    lines = ["# sampling period 1.0"]
    lines += ["# offset %.6f" % e for e in offsets]
    lines += ["# break %.6f" % b for b in breaks]
    lines += ["%.6f %.6f" % (ti, xi) for ti, xi in zip(t, x)
              if not np.isnan(xi)]
    return "\n".join(lines) + "\n"


def enu_text(t, x, offsets=()):
    """East holds the series, "nan" at the gaps, so that the first and last
    epochs can be missing too; North and Up are dummies."""
    lines = ["# sampling period 1.0"]
    lines += ["# offset %.6f 0" % e for e in offsets]
    lines += ["%.6f %s 1.0 2.0" % (ti, "nan" if np.isnan(xi) else
                                   "%.6f" % xi) for ti, xi in zip(t, x)]
    return "\n".join(lines) + "\n"


def control_text(data, **extra):
    labels = {
        "DataFile": data, "DataDirectory": ".", "interpolate": "no",
        "PhysicalUnit": "mm", "DegreePolynomial": "1",
        "seasonalsignal": "yes", "halfseasonalsignal": "no",
        "estimateoffsets": "yes", "NoiseModels": "White Powerlaw",
        "LikelihoodMethod": "AmmarGrag",
    }
    if data.endswith(".enu"):
        labels["component"] = "East"
    labels.update(extra)
    return "".join("%s %s\n" % (k, v) for k, v in labels.items()
                   if v is not None)


# ------------------------------------------------------------ dense truth
def dense_search(t, x, H, gamma, Q, listed, trial_col, extra_penalty=2.0,
                 beta_size=None, beta_spacing=None, kashyap=True):
    """BIC_c of the model whose column trial_col steps at epoch i (1 at the
    observed epochs from i on), for every epoch; None where the search must
    skip: the first epoch, gaps, listed offsets (within 1e-5 days) and
    epochs whose step makes the design rank-deficient. Offsets are the
    columns from trial_col - len(listed) to trial_col."""
    obs = np.flatnonzero(~np.isnan(x))
    N = len(obs)
    Gam = gamma[np.abs(obs[:, None] - obs[None, :])]
    L = np.linalg.cholesky(Gam)
    ln_det_C = 2 * np.sum(np.log(np.diag(L)))
    b = linalg.solve_triangular(L, x[obs], lower=True)
    Hw = linalg.solve_triangular(L, H[obs], lower=True)
    P = H.shape[1]
    n = len(listed) + 1
    k = P + Q + 1
    lnP = 0.0
    if beta_spacing is not None:
        lam = (t[-1] - t[0] + 1) / (beta_spacing * 365.25)
        lnP = stats.poisson.logpmf(n, lam)
    values = [None] * len(t)
    for i in range(1, len(t)):
        if np.isnan(x[i]) or any(abs(t[i] - e) < 1e-5 for e in listed):
            continue
        step = (obs >= i).astype(float)
        Hi = H[obs].copy()
        Hi[:, trial_col] = step
        if np.linalg.matrix_rank(Hi) < P:
            continue
        A = Hw.copy()
        A[:, trial_col] = linalg.solve_triangular(L, step, lower=True)
        theta = np.linalg.lstsq(A, b, rcond=None)[0]
        r = b - A @ theta
        ln_sigma = 0.5 * math.log(r @ r / N)
        lnL = -0.5 * (N * math.log(2 * math.pi) + ln_det_C + 2 * N * ln_sigma
                      + N)
        lnI = np.linalg.slogdet(A.T @ A)[1] - 2 * P * ln_sigma
        S = 0.0
        if beta_size is not None:
            S = -np.sum(np.abs(theta[trial_col - n + 1:trial_col + 1])) \
                / beta_size
        v = k * math.log(N) - 2 * lnL - 2 * lnP - 2 * S + n * extra_penalty
        values[i] = v + (lnI if kashyap else 0.0)
    return values


# ------------------------------------------------------------ search cases
class Case:
    """One series for the search: its files, labels, noise parameters and,
    for White + Powerlaw with the standard design, its dense truth."""

    def __init__(self, name, m=240, gaps=(), offsets=(), fmt="mom",
                 labels=None, param=POWERLAW, breaks=(), regressor=False,
                 bump=0.0, dense=False):
        self.name, self.m, self.gaps, self.offsets = name, m, gaps, offsets
        self.fmt, self.labels, self.param = fmt, labels or {}, param
        self.breaks, self.regressor = breaks, regressor
        # added to the step regressor at its first 1
        self.bump = bump
        self.t, self.x = make_series(m, gaps, offsets, planted=m // 2 + 7)
        self.dense = dense

    def files(self):
        data = "series." + self.fmt
        text = (enu_text(self.t, self.x, self.offsets) if self.fmt == "enu"
                else mom_text(self.t, self.x, self.offsets, self.breaks))
        labels = dict(self.labels)
        files = {data: text}
        if self.regressor:
            labels.update(estimatemultivariate="yes",
                          MultiVariateFile="regressor.txt")
            files["regressor.txt"] = "".join(
                "%.6f %g %.6f\n" % (ti, self.step_value(j),
                                    math.cos(0.05 * j))
                for j, ti in enumerate(self.t))
        files["test.ctl"] = control_text(data, **labels)
        return files

    def step_epoch(self):
        """The regressor's step column rises at this epoch."""
        return self.t[self.m // 3]

    def step_value(self, j):
        """The step regressor at epoch index j, as the file holds it."""
        step = float(self.t[j] >= self.step_epoch())
        return step + (self.bump if j == self.m // 3 else 0.0)

    def design(self):
        """Dense design with the trial column last of the offsets."""
        H = design_matrix(self.t, list(self.offsets) + [self.t[1]])
        if self.regressor:
            # the second channel as the file holds it, with 6 decimals
            H = np.column_stack([H, [self.step_value(j) for j in
                                     range(self.m)], np.round(np.cos(
                                     0.05 * np.arange(self.m)), 6)])
        trial_col = 4 + len(self.offsets)
        return H, trial_col


def block(a, b):
    return tuple(range(a, b))


_RNG = np.random.default_rng(17)
TWENTY_PERCENT = tuple(sorted(_RNG.choice(np.arange(2, 239), 48,
                                          replace=False)))
CASES = [
    Case("no gaps", offsets=[T0 + 60.0], dense=True),
    Case("twenty percent gaps", gaps=TWENTY_PERCENT, offsets=[T0 + 60.0],
         dense=True),
    Case("listed offset at the second epoch", offsets=[T0 + 1.0],
         dense=True),
    Case("listed offset between the first two epochs", offsets=[T0 + 0.5],
         dense=True),
    Case("first value missing", gaps=(0, 50, 51), fmt="enu",
         offsets=[T0 + 90.0], dense=True),
    Case("gaps from the second epoch up to a listed offset",
         gaps=block(1, 12), offsets=[T0 + 12.0], dense=True),
    Case("step regressor", gaps=(30, 31, 140), offsets=[T0 + 60.0],
         regressor=True, dense=True),
    # The trial column at the regressor's first 1 differs from it by 3e-5 in
    # one row: a squared sine of about 9e-10 / 160 between the two, below
    # the pivot bound 1e-11 relative to the column's norm but not below
    # 1e-11 absolute, so the epoch must be skipped.
    Case("step regressor off by 3e-5 in one row, white noise",
         gaps=(30, 31, 140), offsets=[T0 + 60.0], regressor=True, bump=3e-5,
         labels={"NoiseModels": "White"}, param=[]),
    Case("multitrend breaks", gaps=(30, 31), offsets=[T0 + 60.0],
         breaks=[T0 + 100.0, T0 + 170.0],
         labels={"estimatemultitrend": "yes"}),
    Case("White GGM", gaps=(30, 31), offsets=[T0 + 60.0],
         labels={"NoiseModels": "White GGM", "GGM_1mphi": "0.01"},
         param=[0.6, 0.3]),
    Case("White ARFIMA AR_p 1", gaps=(30, 31), offsets=[T0 + 60.0],
         labels={"NoiseModels": "White ARFIMA", "AR_p": "1", "MA_q": "0"},
         param=[0.6, 0.5, 0.2]),
    Case("Matern", gaps=(30, 31), offsets=[T0 + 60.0],
         labels={"NoiseModels": "Matern"}, param=[0.6, 0.1]),
    Case("White VaryingAnnual", gaps=(30, 31), offsets=[T0 + 60.0],
         labels={"NoiseModels": "White VaryingAnnual"}, param=[0.6, 0.9]),
    Case("beta_size and beta_spacing", gaps=(30, 31), offsets=[T0 + 60.0],
         labels={"beta_size": "3", "beta_spacing": "0.5",
                 "BIC_c_ExtraPenalty": "5"}, dense=True),
    Case("Kashyap no", gaps=(30, 31), offsets=[T0 + 60.0],
         labels={"Kashyap": "no"}, dense=True),
]

_SEARCHES = {}


def search_run(case):
    """The probe's search for a case, run once per process."""
    if case.name not in _SEARCHES:
        _SEARCHES[case.name] = ProbeRun(case.files(),
                                        ["search"] + list(case.param),
                                        threads=4)
    return _SEARCHES[case.name]


class FastSearchAgainstLiteralSolve(unittest.TestCase):
    """Tests test_<case> are generated from CASES below."""

    def check_case(self, case):
        res = search_run(case).ok(self)
        fast, oracle = np.array(res["BIC_c"]), np.array(res["oracle"])
        self.assertEqual(len(fast), case.m)
        skipped = np.flatnonzero(oracle == SKIP)
        np.testing.assert_array_equal(np.flatnonzero(fast == SKIP), skipped)
        self.assertEqual(skipped[0], 0)
        for g in case.gaps:
            self.assertIn(g, skipped)
        done = np.flatnonzero(oracle != SKIP)
        self.assertGreater(len(done), case.m // 2)
        self.assertTrue(np.all(np.isfinite(fast[done])))
        np.testing.assert_allclose(fast[done], oracle[done], rtol=1e-9,
                                   atol=0)
        if case.dense:
            self.check_dense(case, oracle)

    def check_dense(self, case, oracle):
        H, trial_col = case.design()
        lab = case.labels
        truth = dense_search(
            case.t, case.x, H, model_acov(case.param, case.m), 2,
            case.offsets, trial_col,
            extra_penalty=float(lab.get("BIC_c_ExtraPenalty", 2.0)),
            beta_size=float(lab["beta_size"]) if "beta_size" in lab else None,
            beta_spacing=(float(lab["beta_spacing"]) if "beta_spacing" in lab
                          else None),
            kashyap=lab.get("Kashyap", "yes") == "yes")
        expected_skips = [i for i, v in enumerate(truth) if v is None]
        np.testing.assert_array_equal(np.flatnonzero(oracle == SKIP),
                                      expected_skips)
        done = [i for i, v in enumerate(truth) if v is not None]
        np.testing.assert_allclose(oracle[done], [truth[i] for i in done],
                                   rtol=1e-9)


def _case_test(case):
    def test(self):
        self.check_case(case)
    return test


for _case in CASES:
    setattr(FastSearchAgainstLiteralSolve,
            "test_" + re.sub(r"\W+", "_", _case.name), _case_test(_case))


def read_fixture(name):
    """Epochs (gaps filled in at the daily sampling), values with NaN at
    the gaps, and the offsets of the header, from a fixture file."""
    rows, offsets = [], []
    with open(os.path.join(FIXTURES_DIR, name)) as f:
        for line in f:
            if line.startswith("# offset"):
                offsets.append(float(line.split()[2]))
            elif not line.startswith("#"):
                rows.append([float(v) for v in line.split()[:2]])
    rows = np.array(rows)
    t = np.arange(rows[0, 0], rows[-1, 0] + 0.5)
    x = np.full(len(t), np.nan)
    x[np.round(rows[:, 0] - t[0]).astype(int)] = rows[:, 1]
    return t, x, offsets


def run_stepprobe(directory, data, threads=2, **extra):
    """stepprobe with TrueParams in a fresh folder; the data file is read
    from directory. Returns (process, "stepprobe.out" text)."""
    labels = {"DataFile": data, "DataDirectory": directory,
              "OutputFile": "fitted.mom", "interpolate": "no",
              "PhysicalUnit": "mm", "NoiseModels": "White Powerlaw",
              "DegreePolynomial": "1", "estimateoffsets": "yes",
              "TrueParams": "%g %g" % tuple(POWERLAW)}
    if data.endswith(".enu"):
        labels["component"] = "East"
    labels.update(extra)
    env = dict(_PROBE_ENV, OMP_NUM_THREADS=str(threads))
    with tempfile.TemporaryDirectory() as cwd:
        with open(os.path.join(cwd, "test.ctl"), "w") as f:
            f.write("".join("%s %s\n" % kv for kv in labels.items()))
        proc = subprocess.run([STEPPROBE, "test.ctl"], cwd=cwd,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=300, env=env)
        out = os.path.join(cwd, "stepprobe.out")
        text = None
        if os.path.isfile(out):
            with open(out) as f:
                text = f.read()
    return proc, text


def console_value(stdout, prefix):
    found = re.search("^" + re.escape(prefix) + r"(\S+)$", stdout, re.M)
    if found is None:
        raise AssertionError("no line %r in:\n%s" % (prefix, stdout[-2000:]))
    return found.group(1)


class StepProbeTrialColumnDuplicated(unittest.TestCase):
    """Fixtures: 150 daily values of White + Powerlaw noise (angle 0.6,
    d 0.3, 1 mm) on a trend, with a 12 mm offset at index 90 that no file
    lists. At the trial offset's first position, the second epoch, its
    column equals another one: a listed offset at the second epoch; gaps
    from the second epoch up to the listed offset at index 10; the bias
    when the first value (East of an "enu" file) is missing."""

    PLANTED = 90
    FIXTURES = ["stepprobe_offset_second_epoch.mom",
                "stepprobe_gaps_to_offset.mom",
                "stepprobe_first_missing.enu"]

    def check_fixture(self, name):
        t, x, listed = read_fixture(name)
        proc, out = run_stepprobe(FIXTURES_DIR, name)
        self.assertEqual(proc.returncode, 0, proc.stdout[-1500:] + proc.stderr)
        # bias, rate about the middle of the span, listed offsets, trial
        ref = 0.5 * (t[0] + t[-1])
        H = np.column_stack([np.ones_like(t), t - ref]
                            + [steps(t, e) for e in listed]
                            + [np.zeros_like(t)])
        truth = dense_search(t, x, H, model_acov(POWERLAW, len(t)), 2,
                             listed, H.shape[1] - 1)
        expected = {round(t[i], 3): v for i, v in enumerate(truth)
                    if v is not None}
        got = {}
        for line in out.splitlines():
            self.assertRegex(line, r"^\d+\.\d{3}  -?\d+\.\d{6}$")
            epoch, value = line.split("  ")
            got[float(epoch)] = float(value)
        self.assertEqual(sorted(got), sorted(expected))
        for e, v in expected.items():
            self.assertAlmostEqual(got[e], v, delta=1e-9 * abs(v) + 1e-6,
                                   msg=e)
        i_best = min((v, i) for i, v in enumerate(truth) if v is not None)[1]
        self.assertEqual(i_best, self.PLANTED)
        self.assertEqual(console_value(proc.stdout, "StepProbe i_min ="),
                         str(self.PLANTED))
        self.assertEqual(console_value(proc.stdout, "StepProbe MJD   ="),
                         "%.5f" % t[self.PLANTED])

    def test_offset_listed_at_the_second_epoch(self):
        self.check_fixture(self.FIXTURES[0])

    def test_gaps_from_the_second_epoch_up_to_the_listed_offset(self):
        self.check_fixture(self.FIXTURES[1])

    def test_first_value_missing(self):
        self.check_fixture(self.FIXTURES[2])


class ThreadCount(unittest.TestCase):
    """One and eight threads: the same criteria and console numbers."""

    NUMBER = re.compile(r"-?\d+\.?\d*(?:[eE][-+]?\d+)?|-?nan|-?inf")

    def test_stepprobe_one_and_eight_threads(self):
        (out1, file1), (out8, file8) = self.stepprobe_runs(
            240, TWENTY_PERCENT, 127, (1, 8))
        self.compare_lines(file1.splitlines(), file8.splitlines())
        self.compare_lines(self.console(out1), self.console(out8))
        # the skip notices may come in another order from other threads
        self.assertEqual(sorted(l for l in out1.splitlines()
                                if l.startswith("i=")),
                         sorted(l for l in out8.splitlines()
                                if l.startswith("i=")))

    def test_parallel_regions_one_and_two_threads(self):
        # At 240 epochs no loop reaches the 2^18 points that open a parallel
        # region, so the test above runs every loop on one thread. With 6000
        # daily epochs (FFT length 12000) and 888 gaps from the second epoch
        # on, the products of the 7 columns (35 transforms), the gap block
        # of the inverse, the move of its triangle, the weighted columns and
        # the gap norms of the search all run as parallel regions.
        m = 6000
        gaps = sorted(set(range(1, 4)) | set(range(10, m, 7)) |
                      set(range(m - 30, m)))
        (out1, file1), (out2, file2) = self.stepprobe_runs(m, gaps, m // 2,
                                                           (1, 2))
        # every observed epoch but the first and the listed offset's
        self.assertEqual(len(file1.splitlines()), m - len(gaps) - 2)
        self.compare_lines(file1.splitlines(), file2.splitlines())
        self.compare_lines(self.console(out1), self.console(out2))
        self.assertIn("StepProbe i_min =%d\n" % (m // 2), out1)

    def stepprobe_runs(self, m, gaps, planted, thread_counts):
        """stepprobe on a series of m daily epochs with an offset listed at
        index 60 and one planted, once per thread count: a list of (console,
        "stepprobe.out" text)."""
        t, x = make_series(m, gaps, [T0 + 60.0], planted=planted)
        runs = []
        with tempfile.TemporaryDirectory() as data_dir:
            with open(os.path.join(data_dir, "series.mom"), "w") as f:
                f.write(mom_text(t, x, [T0 + 60.0]))
            for threads in thread_counts:
                proc, out = run_stepprobe(data_dir, "series.mom",
                                          threads=threads,
                                          seasonalsignal="yes")
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertIn("Number of CPU's used (threads) = %d\n"
                              % threads, proc.stdout)
                runs.append((proc.stdout, out))
        return runs

    def console(self, stdout):
        """The console without the thread count, timing and skip notices."""
        return [l for l in stdout.splitlines()
                if not l.startswith(("Number of CPU", "Total computing",
                                     "i="))]

    def compare_lines(self, a, b):
        self.assertEqual(len(a), len(b))
        for la, lb in zip(a, b):
            number = self.NUMBER
            self.assertEqual(number.sub("#", la), number.sub("#", lb))
            for va, vb in zip(number.findall(la), number.findall(lb)):
                fa, fb = float(va), float(vb)
                if va != vb:
                    # the last printed digit may round either way
                    digits = len(va.split(".")[1]) if "." in va else 0
                    self.assertAlmostEqual(fa, fb, delta=1e-9 * abs(fa)
                                           + 10.0 ** -digits, msg=la)


# ------------------------------------------------------------ gap correction
class GapCorrection(unittest.TestCase):
    """F'T^-1F and the solve with gaps against dense numpy, 0 to 60 % gaps,
    the first and last three epochs among them."""

    M = 200

    def gaps(self, fraction):
        count = int(round(fraction * self.M))
        if count == 0:
            return ()
        ends = [0, 1, 2, self.M - 3, self.M - 2, self.M - 1]
        inner = np.random.default_rng(5).choice(np.arange(3, self.M - 3),
                                                count - len(ends),
                                                replace=False)
        return tuple(sorted(ends + list(inner)))

    def test_fractions(self):
        for fraction in (0.0, 0.05, 0.2, 0.4, 0.6):
            with self.subTest(fraction=fraction):
                gaps = self.gaps(fraction)
                t, x = make_series(self.M, gaps)
                files = {"series.enu": enu_text(t, x),
                         "test.ctl": control_text("series.enu")}
                res = ProbeRun(files, ["gaps"] + POWERLAW).ok(self)
                self.assertEqual(res["Ngaps"], len(gaps))
                gamma = model_acov(POWERLAW, self.M)
                truth = dense_gls(t, x, design_matrix(t, []), gamma, 2, 0)
                for key in ("driving_noise", "ln_det_C", "ln_det_I", "ln_L"):
                    self.assertAlmostEqual(res[key], truth[key], delta=1e-8 *
                                           max(1.0, abs(truth[key])), msg=key)
                P = res["Ncols"]
                C = np.array(res["C_theta"]).reshape(P, P, order="F")
                np.testing.assert_allclose(res["theta"], truth["theta"],
                                           rtol=1e-8, atol=1e-9)
                np.testing.assert_allclose(
                    res["driving_noise"] * np.sqrt(np.diag(C)),
                    truth["error"], rtol=1e-8)
                self.assertEqual(res["gap_rows"], list(gaps))
                g = len(gaps)
                if g == 0:
                    continue
                U = np.array(res["U"]).reshape(g, g)
                self.assertTrue(np.all(np.tril(U, -1) == 0.0))
                self.assertTrue(np.all(np.diag(U) > 0))
                G = list(gaps)
                Tinv = np.linalg.inv(linalg.toeplitz(gamma))
                np.testing.assert_allclose(U.T @ U, Tinv[np.ix_(G, G)],
                                           rtol=1e-9, atol=1e-9 *
                                           np.abs(Tinv).max())


# ------------------------------------------------------------ FFT products
class FFTProducts(unittest.TestCase):
    """step2: A V and B V for lower-triangular Toeplitz A and B of the
    generators, against numpy.convolve; the generators themselves against
    the inverse of T (A'A - B'B = T^-1)."""

    def test_sizes(self):
        # m = 1 and 2; 97 prime; 2m - 1 = 125 already 7-smooth; 2m - 1 =
        # 1025 just above a power of two; 2m - 1 = 1999 prime
        rng = np.random.default_rng(9)
        for m, n in ((1, 2), (2, 1), (3, 3), (97, 2), (63, 1), (513, 2),
                     (1000, 2)):
            with self.subTest(m=m):
                t = T0 + np.arange(m, dtype=float)
                files = {"series.mom": mom_text(t, rng.normal(size=m)),
                         "test.ctl": control_text(
                             "series.mom", NoiseModels="White",
                             DegreePolynomial="0", seasonalsignal="no",
                             estimateoffsets="no")}
                gamma = model_acov([0.7, 0.35], m)
                V = rng.normal(size=(n, m))
                stdin = " ".join("%.17g" % v for v in
                                 np.concatenate([gamma, V.ravel()]))
                res = ProbeRun(files, ["products", n], stdin=stdin).ok(self)
                l1, l2 = np.array(res["l1"]), np.array(res["l2"])
                if m <= 100:
                    A = linalg.toeplitz(l1, np.zeros(m))
                    B = linalg.toeplitz(l2, np.zeros(m))
                    np.testing.assert_allclose(
                        A.T @ A - B.T @ B,
                        np.linalg.inv(linalg.toeplitz(gamma)), atol=1e-9)
                AV = np.array(res["AV"]).reshape(n, m)
                BV = np.array(res["BV"]).reshape(n, m)
                for i in range(n):
                    a = np.convolve(l1, V[i])[:m]
                    b = np.convolve(l2, V[i])[:m]
                    scale = np.abs(l1).max() * np.abs(V[i]).sum()
                    np.testing.assert_allclose(AV[i], a, rtol=0,
                                               atol=1e-13 * scale)
                    np.testing.assert_allclose(BV[i], b, rtol=0,
                                               atol=1e-13 * scale)

if __name__ == "__main__":
    unittest.main()
