"""stepprobe end to end: the per-epoch criterion in "stepprobe.out", the
console lines and "stepprobe.json", against a dense computation with numpy
(full covariance matrix, Cholesky factor, no Toeplitz or FFT shortcuts) and
against scipy's maximisation of the same likelihood."""
import json
import math
import os
import re
import subprocess
import tempfile
import unittest

# The program runs with the environment it was given (its own OpenMP
# threads); numpy's small dense problems are fastest on one BLAS thread.
PROGRAM_ENV = dict(os.environ)
# Idle OpenMP threads sleep instead of spinning, which keeps the runs fast
# while other tests share the machine; the results do not depend on it.
PROGRAM_ENV.setdefault("OMP_WAIT_POLICY", "passive")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import mpmath as mp
import numpy as np
from scipy.linalg import solve_triangular
from scipy.optimize import minimize
from scipy.special import gammaln

STEPPROBE = os.environ["STEPPROBE"]

# A daily series of 160 epochs with three missing days, one offset listed in
# the header (epoch index 60) and one that is not listed (index 110).
M = 160
T0 = 55000.0
GAPS = (40, 41, 95)
LISTED = 60
PLANTED = 110
# True noise: fraction angle 0.6 (white fraction cos^2(0.3 pi) = 0.345),
# power-law d = 0.3, driving noise 1.5 mm.
THETA, D, SIGMA = 0.6, 0.3, 1.5

BASE_CONTROL = {
    "DataFile": "series.mom",
    "DataDirectory": "./",
    "OutputFile": "fitted.mom",
    "interpolate": "no",
    "PhysicalUnit": "mm",
    "NoiseModels": "White Powerlaw",
    "DegreePolynomial": "1",
    "estimateoffsets": "yes",
    "JSON": "yes",
}


# ----------------------------------------------------------------- truth
def powerlaw_acv(d, m):
    """Autocovariance of fractionally integrated white noise of unit
    variance (Hosking 1981): gamma0 = Gamma(1-2d)/Gamma(1-d)^2 and the
    ratio (k-1+d)/(k-d)."""
    g = np.empty(m)
    g[0] = math.exp(gammaln(1 - 2 * d) - 2 * gammaln(1 - d))
    for k in range(1, m):
        g[k] = g[k - 1] * (k - 1 + d) / (k - d)
    return g


def mixed_covariance(f_white, f_powerlaw, d, m):
    """Covariance of white plus power-law noise with the given fractions."""
    g = f_powerlaw * powerlaw_acv(d, m)
    g[0] += f_white
    idx = np.arange(m)
    return g[np.abs(idx[:, None] - idx[None, :])]


def unit_covariance(theta, d, m):
    """Fraction-weighted covariance of white plus power-law noise: the
    fractions are cos^2 and sin^2 of (pi/2) theta."""
    a = 0.5 * math.pi * theta
    return mixed_covariance(math.cos(a) ** 2, math.sin(a) ** 2, d, m)


def design(t, offsets):
    """Bias, trend about the middle of the span, one step per offset."""
    tref = 0.5 * (t[0] + t[-1])
    cols = [np.ones_like(t), t - tref]
    # an offset steps at the first epoch at or after its epoch - 1e-5
    cols += [(t >= e - 1e-5).astype(float) for e in offsets]
    return np.column_stack(cols)


def whiten(x, H, C):
    """L^-1 x, L^-1 H and ln det C with C = L L'."""
    L = np.linalg.cholesky(C)
    return (solve_triangular(L, x, lower=True),
            solve_triangular(L, H, lower=True),
            2 * np.sum(np.log(np.diag(L))), L)


def criterion(x, H, C, Q, n_offsets, whitened=None):
    """log L at the estimated driving noise, and BIC_c = 2 n + k ln N -
    2 ln L + ln det I (extra penalty 2 per offset, Kashyap's term)."""
    N, P = H.shape
    b, A, ln_det_C, _ = whitened or whiten(x, H, C)
    beta = np.linalg.lstsq(A, b, rcond=None)[0]
    r = b - A @ beta
    ln_sigma = 0.5 * math.log(r @ r / N)
    ln_L = -0.5 * (N * math.log(2 * math.pi) + ln_det_C + 2 * N * ln_sigma + N)
    ln_I = np.linalg.slogdet(A.T @ A)[1] - 2 * P * ln_sigma
    k = P + Q + 1
    return ln_L, 2 * n_offsets + k * math.log(N) - 2 * ln_L + ln_I


def dense_results(x, H, C, Q, n_offsets):
    """The numbers of the results file that the dense model gives, under
    their paths there: driving noise, trend per year and the size of the
    one offset with their standard errors, and log L with the criteria
    (AIC = 2k - 2 ln L, BIC = k ln N - 2 ln L, k = P + Q + 1)."""
    N, P = H.shape
    whitened = whiten(x, H, C)
    b, A = whitened[:2]
    ln_L, bic_c = criterion(x, H, C, Q, n_offsets, whitened=whitened)
    beta = np.linalg.lstsq(A, b, rcond=None)[0]
    sigma = math.sqrt(np.sum((b - A @ beta) ** 2) / N)
    error = sigma * np.sqrt(np.diag(np.linalg.inv(A.T @ A)))
    k = P + Q + 1
    return {"driving_noise": sigma, "trend": 365.25 * beta[1],
            "trend_sigma": 365.25 * error[1], "jumps_sizes/0": beta[2],
            "jumps_sigmas/0": error[2], "ln_L": ln_L,
            "AIC": 2 * k - 2 * ln_L, "BIC": k * math.log(N) - 2 * ln_L,
            "BIC_c": bic_c,
            "ln_det_I": np.linalg.slogdet(A.T @ A)[1] - 2 * P * math.log(sigma)}


class Series:
    def __init__(self, seed=11, gaps=GAPS):
        rng = np.random.default_rng(seed)
        self.t_all = T0 + np.arange(M, dtype=float)
        noise = SIGMA * np.linalg.cholesky(unit_covariance(THETA, D, M)) @ \
            rng.standard_normal(M)
        self.x_all = (3.0 + 0.004 * (self.t_all - T0) + noise
                      + 4.0 * (np.arange(M) >= LISTED)
                      + 9.0 * (np.arange(M) >= PLANTED))
        self.observed = np.array([i not in gaps for i in range(M)])

    def write(self, path):
        with open(path, "w") as f:
            f.write("# sampling period 1.0\n")
            f.write("# offset %.1f\n" % self.t_all[LISTED])
            for i in range(M):
                if self.observed[i]:
                    f.write("%.1f %.6f\n" % (self.t_all[i], self.x_all[i]))

    def model(self, theta, d, extra_offsets=()):
        """(x, H, C) over the observed epochs; the file holds x to 6
        decimals, which is what the program sees."""
        x = np.round(self.x_all, 6)[self.observed]
        offsets = [self.t_all[LISTED], *extra_offsets]
        H = design(self.t_all, offsets)[self.observed]
        if d is None:
            C = np.eye(M)
        else:
            C = unit_covariance(theta, d, M)
        C = C[np.ix_(self.observed, self.observed)]
        return x, H, C

    def search(self, theta, d, Q):
        """Criterion of the model with a trial offset at every epoch that
        the program evaluates: observed, after the first, not at the listed
        offset."""
        x, H, C = self.model(theta, d)
        b, A, ln_det_C, L = whiten(x, H, C)
        t_obs = self.t_all[self.observed]
        values = {}
        for i in range(1, M):
            if not self.observed[i] or i == LISTED:
                continue
            step = (t_obs + 1e-7 > self.t_all[i]).astype(float)
            A_i = np.column_stack([A, solve_triangular(L, step, lower=True)])
            values[i] = criterion(x, A_i, None, Q, 2,
                                  whitened=(b, A_i, ln_det_C, L))[1]
        return values


# ----------------------------------------------------------------- runs
def run(control, series=None, args=None, prepare=None, stdout=subprocess.PIPE,
        read=()):
    """Runs stepprobe in a fresh folder; returns (result, files): the
    regular files among "stepprobe.out", "stepprobe.json" and the names in
    read."""
    with tempfile.TemporaryDirectory() as tmp:
        (series or Series()).write(os.path.join(tmp, "series.mom"))
        if control is not None:
            with open(os.path.join(tmp, "test.ctl"), "w") as f:
                for label, value in control.items():
                    f.write("%s %s\n" % (label, value))
        if prepare:
            prepare(tmp)
        r = subprocess.run([STEPPROBE] + (["test.ctl"] if args is None else args),
                           cwd=tmp, stdin=subprocess.DEVNULL, env=PROGRAM_ENV,
                           stdout=stdout, stderr=subprocess.PIPE, text=True,
                           timeout=300)
        files = {}
        for name in ("stepprobe.out", "stepprobe.json", *read):
            path = os.path.join(tmp, name)
            if os.path.isfile(path):
                with open(path) as f:
                    files[name] = f.read()
        return r, files


def control_with(**changes):
    c = dict(BASE_CONTROL)
    for label, value in changes.items():
        if value is None:
            c.pop(label, None)
        else:
            c[label] = value
    return c


def read_out(text):
    rows = [line.split("  ") for line in text.splitlines()]
    return {float(e): float(v) for e, v in rows}


def json_keys(text):
    """Top-level keys in file order (NaN allowed, as Python's json reads it)."""
    pairs = json.loads(text, object_pairs_hook=lambda p: p)
    return [k for k, _ in pairs]


def console_value(stdout, prefix):
    m = re.search("^" + re.escape(prefix) + r"(\S+)$", stdout, re.M)
    if m is None:
        raise AssertionError("no line starting with %r in:\n%s" % (prefix, stdout))
    return m.group(1)


def file_numbers(text):
    """Every number of a results file by its path ("NoiseModel/White/sigma",
    "jumps_sizes/0"); objects are read as lists of pairs."""
    def walk(node, path):
        if isinstance(node, list) and node and isinstance(node[0], tuple):
            items = node
        elif isinstance(node, list):
            items = enumerate(node)
        else:
            if not isinstance(node, str):
                yield path, node
            return
        for key, value in items:
            yield from walk(value, "%s/%s" % (path, key) if path else str(key))
    return dict(walk(json.loads(text, object_pairs_hook=lambda p: p), ""))


def console_numbers(stdout):
    """The console text of every number that the results file holds, by
    the same paths."""
    def after(label, text=stdout):
        return re.search("^" + label + r"(\S+)", text, re.M).group(1)
    shown = {"N": after("Number of observations\\+gaps: "),
             "gap_percentage": after("Percentage of gaps *: "),
             "driving_noise": after("STD of the driving noise: ")}
    if "\nLikelihood value\n" in stdout:
        for key, label in [("ln_L", r"min log\(L\)=")] + [
                (key, key + " *=") for key in LIKELIHOOD_KEYS[1:]]:
            shown[key] = after(label)
        models = stdout.split("\nNoise models\n------------\n")[1]
        for block in models.split("\nSTD of")[0].strip().split("\n\n"):
            name, _, body = block.partition(":\n")
            for key in re.findall(r"^(\w+) += ", body, re.M):
                shown["NoiseModel/%s/%s" % (name, key)] = after(key + " += ",
                                                                body)
    shown["trend"], shown["trend_sigma"] = re.search(
        r"^trend: (\S+) \+/- (\S+) ", stdout, re.M).groups()
    for k, m in enumerate(re.finditer(r"^offset at +\S+ : +(\S+) \+/- +(\S+) ",
                                      stdout, re.M)):
        shown["jumps_sizes/%d" % k], shown["jumps_sigmas/%d" % k] = m.groups()
    return shown


def rounds_to(value, text):
    """True when value, shown with as many decimals as the console text
    has, gives that text."""
    mantissa, e, _ = text.partition("e")
    return ("%.*e" if e else "%.*f") % (len(mantissa.partition(".")[2]),
                                        value) == text


DETERMINISTIC_KEYS = ["driving_noise", "trend", "trend_sigma", "jumps_epochs",
                      "jumps_sizes", "jumps_sigmas"]
LIKELIHOOD_KEYS = ["ln_L", "AIC", "BIC", "RMLE", "BIC_c", "ln_det_I",
                   "ln_det_HH"]


class StepProbeAgainstDense(unittest.TestCase):
    def check_search(self, stdout, out_text, truth):
        got = read_out(out_text)
        epochs = {T0 + i: v for i, v in truth.items()}
        self.assertEqual(sorted(got), sorted(epochs))
        for e, v in epochs.items():
            self.assertAlmostEqual(got[e], v, delta=2e-6 * abs(v) + 2e-6, msg=e)
        i_best = min(truth, key=lambda i: (truth[i], i))
        self.assertEqual(console_value(stdout, "StepProbe i_min ="), str(i_best))
        self.assertEqual(console_value(stdout, "StepProbe MJD   ="),
                         "%.5f" % (T0 + i_best))
        self.assertAlmostEqual(float(console_value(stdout, "StepProbe BIC_c =")),
                               truth[i_best], delta=1e-4)
        return i_best

    def test_true_params(self):
        r, files = run(control_with(TrueParams="0.6 0.3"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("\nparam 0) =0.6\nparam 1) =0.3\n", r.stdout)
        self.assertNotIn("Likelihood value", r.stdout)
        self.assertNotIn("Noise models", r.stdout)

        s = Series()
        _, bic_c = criterion(*s.model(0.6, 0.3), Q=2, n_offsets=1)
        self.assertAlmostEqual(float(console_value(r.stdout, "BIC_c    =")),
                               bic_c, delta=1e-4)
        i_best = self.check_search(r.stdout, files["stepprobe.out"],
                                   s.search(0.6, 0.3, Q=2))
        self.assertEqual(i_best, PLANTED)
        # The listed offset's epoch is skipped with a notice.
        self.assertIn("i=%d, t=%.5f\n" % (LISTED, T0 + LISTED), r.stdout)
        self.assertEqual(json_keys(files["stepprobe.json"]),
                         ["N", "gap_percentage"] + DETERMINISTIC_KEYS)
        self.check_formats(r, files)
        truth = dense_results(*s.model(0.6, 0.3), Q=2, n_offsets=1)
        self.check_results_file(r.stdout, files["stepprobe.json"],
                                {key: value for key, value in truth.items()
                                 if key not in LIKELIHOOD_KEYS})

    def test_white_noise_least_squares(self):
        r, files = run(control_with(NoiseModels="White"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("performing Ordinary Least-Squares\n", r.stdout)
        self.assertNotIn("Return code IFAULT", r.stdout)

        s = Series()
        ln_L, bic_c = criterion(*s.model(None, None), Q=0, n_offsets=1)
        self.assertAlmostEqual(float(console_value(r.stdout, "min log(L)=")),
                               ln_L, delta=1e-3)
        self.assertAlmostEqual(float(console_value(r.stdout, "BIC_c     =")),
                               bic_c, delta=1e-3)
        self.check_search(r.stdout, files["stepprobe.out"],
                          s.search(None, None, Q=0))
        keys = json_keys(files["stepprobe.json"])
        self.assertEqual(keys, ["N", "gap_percentage", "NoiseModel"]
                         + LIKELIHOOD_KEYS + DETERMINISTIC_KEYS)

    def test_estimated_noise_finds_planted_offset(self):
        r, files = run(control_with())
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("  Return code IFAULT = 0\n", r.stdout)
        self.assertEqual(r.stdout.count("Total computing time: "), 2)

        # The simplex must reach the maximum of the likelihood that scipy
        # finds on the dense model (angle and d inside their ranges).
        s = Series()

        def minus_ln_L(p):
            theta, d = p
            if not (0 < theta < 1 and -0.5 < d < 0.499):
                return 1e10
            return -criterion(*s.model(theta, d), Q=2, n_offsets=1)[0]

        best = minimize(minus_ln_L, [0.5, 0.2], method="Nelder-Mead",
                        options={"xatol": 1e-8, "fatol": 1e-10})
        self.assertAlmostEqual(float(console_value(r.stdout, "min log(L)=")),
                               -best.fun, delta=2e-3)
        self.assertEqual(console_value(r.stdout, "StepProbe i_min ="), str(PLANTED))
        self.assertEqual(console_value(r.stdout, "StepProbe MJD   ="),
                         "%.5f" % (T0 + PLANTED))
        keys = json_keys(files["stepprobe.json"])
        self.assertEqual(keys, ["N", "gap_percentage"] + LIKELIHOOD_KEYS
                         + ["NoiseModel"] + DETERMINISTIC_KEYS)

        # The dense model at the noise parameters of the file; ln det(H'H)
        # over the observed epochs, as the restricted likelihood of the
        # observed values needs it.
        got = file_numbers(files["stepprobe.json"])
        f_white, f_pl = (got["NoiseModel/White/fraction"],
                         got["NoiseModel/Powerlaw/fraction"])
        d = got["NoiseModel/Powerlaw/d"]
        x, H, _ = s.model(None, None)
        C = mixed_covariance(f_white, f_pl, d, M)[np.ix_(s.observed,
                                                         s.observed)]
        truth = dense_results(x, H, C, Q=2, n_offsets=1)
        truth["ln_det_HH"] = np.linalg.slogdet(H.T @ H)[1]
        truth["RMLE"] = truth["ln_L"] - 0.5 * (truth["ln_det_I"]
                                               - truth["ln_det_HH"])
        # The report's closed forms: kappa = -2d, the fractions add up to
        # 1, and each sigma is the driving noise times the square root of
        # its fraction, per year for the power law (sampling interval
        # 1/365.25 yr, amplitude growing as T^(d/2)).
        sigma = truth["driving_noise"]
        truth.update({"NoiseModel/Powerlaw/kappa": -2 * d,
                      "NoiseModel/White/sigma": sigma * math.sqrt(f_white),
                      "NoiseModel/Powerlaw/sigma":
                          sigma * math.sqrt(f_pl) * 365.25 ** (d / 2)})
        self.assertAlmostEqual(f_white + f_pl, 1.0, delta=1e-15)
        self.check_results_file(r.stdout, files["stepprobe.json"], truth)

    def test_random_first_guess_is_repeatable(self):
        # A fixed seed: two runs draw the same start and give the same
        # result line, at the same maximum as the default start.
        results = []
        for _ in range(2):
            r, files = run(control_with(RandomiseFirstGuess="yes"))
            self.assertEqual(r.returncode, 0, r.stderr)
            results.append(re.search(r"^ *\d+( +-?\d+\.\d{5} )+$", r.stdout,
                                     re.M).group(0))
            self.assertEqual(console_value(r.stdout, "StepProbe i_min ="),
                             str(PLANTED))
        self.assertEqual(results[0], results[1])

    def test_most_epochs_missing(self):
        # 96 of the 160 epochs missing (three in every five; the first, the
        # last, the listed and the planted epoch observed): without
        # LikelihoodMethod the full-covariance method estimates, as it does
        # when named, and the search runs on the fast method in every case.
        # Its lines equal those of a run that names the fast method, and
        # with TrueParams the dense criteria.
        s = Series(gaps=[i for i in range(M) if i % 5 in (1, 2, 3)])
        runs = {}
        for name, labels in (
                ("default", {}),
                ("FullCov", {"LikelihoodMethod": "FullCov"}),
                ("AmmarGrag", {"LikelihoodMethod": "AmmarGrag"}),
                ("FullCov fixed", {"LikelihoodMethod": "FullCov",
                                   "TrueParams": "0.6 0.3"}),
                ("AmmarGrag fixed", {"LikelihoodMethod": "AmmarGrag",
                                     "TrueParams": "0.6 0.3"})):
            r, files = run(control_with(**labels), series=s)
            self.assertEqual(r.returncode, 0, name + "\n" + r.stderr)
            runs[name] = (r.stdout, files["stepprobe.out"])
        self.assertIn("\n----------------\n  FullCov\n----------------\n",
                      runs["default"][0])
        self.assertIn("\nmin log(L)=", runs["default"][0])

        def search_lines(name):
            return re.findall(r"^StepProbe (?:i_min|MJD  |BIC_c) =.*$",
                              runs[name][0], re.M)

        for name, fast in (("default", "AmmarGrag"), ("FullCov", "AmmarGrag"),
                           ("FullCov fixed", "AmmarGrag fixed")):
            with self.subTest(name):
                self.assertEqual(len(search_lines(name)), 3)
                self.assertEqual(search_lines(name), search_lines(fast))
                got, want = read_out(runs[name][1]), read_out(runs[fast][1])
                self.assertEqual(sorted(got), sorted(want))
                for e in want:
                    self.assertAlmostEqual(got[e], want[e], delta=2e-6)
        self.check_search(*runs["FullCov fixed"], s.search(0.6, 0.3, Q=2))

    def test_restricted_likelihood_counted_once(self):
        # With useRMLE the noise maximises the restricted likelihood, which
        # ln_L then holds: RMLE is ln_L. Without it RMLE adds the restricted
        # term, -(ln det I - ln det(H'H)) / 2, to ln_L. The series has gaps.
        for use_rmle in ("yes", "no"):
            with self.subTest(useRMLE=use_rmle):
                r, files = run(control_with(useRMLE=use_rmle))
                self.assertEqual(r.returncode, 0, r.stderr)
                got = file_numbers(files["stepprobe.json"])
                if use_rmle == "yes":
                    self.assertEqual(got["RMLE"], got["ln_L"])
                    self.assertEqual(console_value(r.stdout, "RMLE      ="),
                                     console_value(r.stdout, "min log(L)="))
                else:
                    expected = got["ln_L"] - 0.5 * (got["ln_det_I"]
                                                    - got["ln_det_HH"])
                    self.assertAlmostEqual(got["RMLE"], expected,
                                           delta=1e-12 * abs(expected))

    def check_results_file(self, stdout, text, truth):
        """Every number of the results file rounds to its console text, and
        where the dense model or a closed form gives it, agrees with that to
        far more digits than the console shows."""
        got, shown = file_numbers(text), console_numbers(stdout)
        self.assertEqual(sorted(got), sorted(shown))
        for path, value in got.items():
            self.assertTrue(rounds_to(value, shown[path]),
                            "%s: %r in the file, %s on the console"
                            % (path, value, shown[path]))
        self.assertEqual(got["gap_percentage"], 100.0 * (len(GAPS) / M))
        # 6 significant digits would be off by up to 5e-7 of the value.
        for path, value in truth.items():
            self.assertAlmostEqual(got[path], value, delta=1e-11 * abs(value),
                                   msg=path)

    def check_formats(self, r, files):
        self.assertTrue(r.stdout.startswith(
            "\n" + "*" * 36 + "\n    stepprobe, version 2.1\n" + "*" * 36 + "\n"))
        self.assertRegex(r.stdout, r"\nStepProbe i_min =\d+\nStepProbe MJD   ="
                         r"\d+\.\d{5}\nStepProbe BIC_c =\d+\.\d{5}\n"
                         r"Total computing time: \d+\.\d{5} sec\n$")
        for line in files["stepprobe.out"].splitlines():
            self.assertRegex(line, r"^\d+\.\d{3}  \d+\.\d{6}$")


def write_two_epochs(tmp):
    with open(os.path.join(tmp, "series.mom"), "w") as f:
        f.write("# sampling period 1.0\n55000.0 1.0\n55001.0 2.0\n")


def write_four_epochs(tmp):
    with open(os.path.join(tmp, "series.mom"), "w") as f:
        f.write("# sampling period 1.0\n# offset 55002.0\n"
                "55000.0 1.0\n55001.0 2.5\n55002.0 7.1\n55003.0 8.9\n")


def write_one_epoch(tmp):
    with open(os.path.join(tmp, "series.mom"), "w") as f:
        f.write("# sampling period 1.0\n55000.0 1.0\n")


def write_far_epoch(tmp):
    # A mistyped first date in 1806, then ten days of 2009: gap filling
    # inserts 74999 epochs and the fast method's gap block and its inverse
    # alone would need 2 * 8 * 74999^2 bytes = 90 GB.
    with open(os.path.join(tmp, "series.mom"), "w") as f:
        f.write("# sampling period 1.0\n-20000.0 0.5\n")
        for i in range(10):
            f.write("%.1f %.3f\n" % (55000 + i, 0.1 * i * i))


def write_beyond_calendar(tmp):
    # Twenty days, then a date a million days later, beyond the year 2099:
    # interpolated, a million epochs without a gap would pass every memory
    # check and then take hours.
    with open(os.path.join(tmp, "series.mom"), "w") as f:
        f.write("# sampling period 1.0\n")
        for i in range(20):
            f.write("%.1f %.3f\n" % (55000 + i, 0.1 * i * i))
        f.write("1055019.0 1.0\n")


def write_far_hourly_epoch(tmp):
    # Ten hours, then one 20000 days later (still inside the calendar):
    # 479999 gaps, whose block in the fast method would need 8 * 2 * 479999^2
    # bytes = 3.7 TB, while the full covariance of the 11 observed epochs is
    # tiny.
    with open(os.path.join(tmp, "series.mom"), "w") as f:
        f.write("# sampling period %.17g\n" % (1 / 24))
        for i in range(10):
            f.write("%.10f %.3f\n" % (55000 + i / 24, 0.1 * i * i))
        f.write("75000.3750000000 1.0\n")


def write_long_series(tmp):
    # 200000 hourly epochs: the full covariance is 8 * 200000^2 bytes = 320 GB.
    with open(os.path.join(tmp, "series.mom"), "w") as f:
        f.write("# sampling period %r\n" % (1 / 24))
        f.write("".join("%.10f %.1f\n" % (55000 + i / 24, i % 7)
                        for i in range(200000)))


def write_regressor_differing_at_gaps(tmp):
    with open(os.path.join(tmp, "regressor.txt"), "w") as f:
        for i in range(M):
            f.write("%.1f %.1f\n" % (T0 + i, 2.0 if i in GAPS else 1.0))


def block_out_file(tmp):
    os.mkdir(os.path.join(tmp, "stepprobe.out"))


# Matern with d fixed at 0.75 and lambda, estimated alone, at the lower end
# 1e-8 of its region: inside the region, but the covariance of the series
# is all ones to 1e-13.
MATERN_LOWEST_LAMBDA = control_with(NoiseModels="Matern", kappa_fixed="-1.5",
                                    LikelihoodMethod="FullCov",
                                    TrueParams="1e-8")


class StepProbeFailures(unittest.TestCase):
    CASES = [
        # (name, control, args, prepare, stderr text, stdout has banner)
        ("two arguments", control_with(), ["a.ctl", "b.ctl"], None,
         "correct usage: stepprobe [controlfile.ctl]\n", False),
        ("missing control file", control_with(), ["none.ctl"], None,
         "Could not open none.ctl\n", False),
        ("offsets not estimated", control_with(estimateoffsets="no"), None,
         None, "The offset search needs 'estimateoffsets yes'", True),
        # A mandatory label: the reader's message, before any estimation.
        ("estimateoffsets absent", control_with(estimateoffsets=None), None,
         None, "Could not find label: estimateoffsets\n", True),
        ("TrueParams too short", control_with(TrueParams="0.6"), None, None,
         "TrueParams has 1 values but the noise model has 2 parameters\n", True),
        ("TrueParams empty", control_with(TrueParams=""), None, None,
         "TrueParams has 0 values but the noise model has 2 parameters\n", True),
        ("TrueParams not a number", control_with(TrueParams="0.6 abc"), None,
         None, "TrueParams: value 1 (abc) is not a number\n", True),
        ("TrueParams nan", control_with(TrueParams="nan 0.3"), None,
         None, "TrueParams: value 0 (nan) is not a number\n", True),
        ("TrueParams beyond 10 values", control_with(TrueParams="0.1 " * 11),
         None, None, "Too many values for label TrueParams: at most 10", True),
        ("one epoch", control_with(), None, write_one_epoch,
         "The offset search needs at least 2 epochs, the series has 1\n", True),
        # With the listed and the trial offset, 2 x 1e308 overflows: every
        # criterion of the search is infinite.
        ("no finite criterion", control_with(TrueParams="0.6 0.3",
                                             BIC_c_ExtraPenalty="1e308"),
         None, None,
         "No epoch has a finite BIC_c value: no offset epoch found\n", True),
        # Four epochs, bias, trend and a listed offset: every trial model
        # has as many parameters as observations and fits them exactly, so
        # no epoch has a criterion, and the run says why (the model itself
        # keeps one degree of freedom and is reported).
        ("no degree of freedom left in the trial models",
         control_with(TrueParams="0.6 0.3", Kashyap="no"), None,
         write_four_epochs, "No epoch has a finite BIC_c value: no offset "
         "epoch found\nThe model with the trial offset has 4 parameters for "
         "4 observed epochs: no degree of freedom is left.\n", True),
        ("output file blocked", control_with(TrueParams="0.6 0.3"), None,
         block_out_file, "Could not open stepprobe.out\n", True),
        # The number is read up to its decimal comma: 0,001 reads as 0,
        # which would turn every observation into 0. Refused as it is read,
        # before the series is used, naming the label.
        ("ScaleFactor with a decimal comma", control_with(ScaleFactor="0,001"),
         None, None, "ScaleFactor 0,001 reads as 0: every observation would "
         "be 0. Give a non-zero factor, written with a decimal point.\n",
         True),
        ("ScaleFactor 0", control_with(ScaleFactor="0"), None, None,
         "ScaleFactor 0 reads as 0: every observation would be 0.", True),
        # Two equal pairs of columns: H'H is singular and its Cholesky
        # factorisation fails (ln det -inf or NaN), whatever the noise.
        ("period listed twice", control_with(periodicsignals="30 30"), None,
         None, "The design matrix is rank-deficient (ln det(H'H) = ", True),
        ("annual signal listed twice",
         control_with(periodicsignals="365.25", seasonalsignal="yes"), None,
         None, "The design matrix is rank-deficient (ln det(H'H) = ", True),
        # A regressor equal to the bias at every observed epoch and
        # different only at the missing ones: H'H over the observed rows is
        # singular, and the design is refused before any estimation.
        ("regressor that repeats the bias where observed",
         control_with(estimatemultivariate="yes",
                      MultiVariateFile="regressor.txt"), None,
         write_regressor_differing_at_gaps,
         "The design matrix is rank-deficient (ln det(H'H) = ", True),
        # GGM with a fixed |d| above 50: its report, sigma/T^(d/2) with T
        # = 1/365.25 yr, would print inf (or 0 for a negative d) from
        # |d| = 240.6 on (test_ggm); 1-phi = 1 makes the model white noise,
        # which any d leaves formable. Refused when the model is built.
        ("GGM kappa_fixed 1e20",
         control_with(NoiseModels="White GGM", kappa_fixed="1e20",
                      GGM_1mphi="0.01"), None, None,
         "GGM: d (kappa_fixed) must lie between -50 and 50, not -5e+19\n",
         True),
        ("GGM kappa_fixed -1000",
         control_with(NoiseModels="White GGM", kappa_fixed="-1000",
                      GGM_1mphi="1"), None, None,
         "GGM: d (kappa_fixed) must lie between -50 and 50, not 500\n", True),
        # Matern with d = 1e4 and lambda 1e5 is white to rounding, but its
        # report, sigma/T^(d/2) with T = 1/365.25 yr, overflows a double
        # above d = 240.6 (and beyond d = 16 the autocovariance may fail,
        # test_matern). Refused when the model is built.
        ("Matern kappa_fixed -2e4",
         control_with(NoiseModels="White Matern", kappa_fixed="-2e4",
                      lambda_fixed="1e5"), None, None,
         "Matern: d (kappa_fixed) must be at most 16, not 10000\n", True),
        # TrueParams outside the region that the estimator accepts (where
        # the likelihood's penalty is 0; the regions of the README's table
        # of noise models) are refused before any solve, one line per
        # value, instead of being clamped for the criteria and the search
        # while the fit is printed for the values as typed.
        ("GGM d of TrueParams 1e15",
         control_with(NoiseModels="White GGM", GGM_1mphi="0.01",
                      TrueParams="0.6 1e15"), None, None,
         "TrueParams value 1 (d of GGM) is 1e+15, outside the region the "
         "estimator accepts: 0.01 to 1.5\n", True),
        ("TrueParams d of Powerlaw 0.6", control_with(TrueParams="0.6 0.6"),
         None, None, "TrueParams value 1 (d of Powerlaw) is 0.6, outside the "
         "region the estimator accepts: -0.5 to 0.499\n", True),
        ("TrueParams first fraction angle 1.2",
         control_with(TrueParams="1.2 0.3"), None, None,
         "TrueParams value 0 (fraction angle theta_0) is 1.2, outside the "
         "region the estimator accepts: 0 to 1\n", True),
        # Later angles have no upper end; two values outside, two lines.
        ("TrueParams second angle and phi",
         control_with(NoiseModels="White Powerlaw VaryingAnnual",
                      TrueParams="0.5 -0.1 0.3 0.4"), None, None,
         "TrueParams value 1 (fraction angle theta_1) is -0.1, outside the "
         "region the estimator accepts: 0 or more\nTrueParams value 3 (phi "
         "of VaryingAnnual) is 0.4, outside the region the estimator "
         "accepts: 0.5 to 0.999999\n", True),
        # For d = 1 the lower end of 1-phi is 10^(4d-9) = 1e-5.
        ("TrueParams 1-phi of GGM below 10^(4d-9)",
         control_with(NoiseModels="White GGM", TrueParams="0.6 1 1e-6"),
         None, None, "TrueParams value 2 (1-phi of GGM) is 1e-06, outside "
         "the region the estimator accepts: 1e-05 to 0.999 (the lower end "
         "is max(1e-06, 10^(4d-9)) for d = 1)\n", True),
        # Beside a d outside its region, 1-phi is judged by its fixed ends
        # (10^(4d-9) would be 10 for d = 2.5): 0.5 passes, 1e-7 does not.
        ("TrueParams d of GGM outside, 1-phi inside its fixed ends",
         control_with(NoiseModels="White GGM", TrueParams="0.5 2.5 0.5"),
         None, None, "TrueParams value 1 (d of GGM) is 2.5, outside the "
         "region the estimator accepts: 0.01 to 1.5\n", True),
        ("TrueParams d and 1-phi of GGM outside",
         control_with(NoiseModels="White GGM", TrueParams="0.5 2.5 1e-7"),
         None, None, "TrueParams value 1 (d of GGM) is 2.5, outside the "
         "region the estimator accepts: 0.01 to 1.5\nTrueParams value 2 "
         "(1-phi of GGM) is 1e-07, outside the region the estimator "
         "accepts: 1e-06 to 0.999\n", True),
        ("TrueParams d and lambda of Matern",
         control_with(NoiseModels="White Matern", TrueParams="0.6 0.2 1e-7"),
         None, None, "TrueParams value 1 (d of Matern) is 0.2, outside the "
         "region the estimator accepts: 0.251 to 0.7499\nTrueParams value 2 "
         "(lambda of Matern) is 1e-07, outside the region the estimator "
         "accepts: 1e-06 or more\n", True),
        ("TrueParams lambda of Matern alone",
         control_with(NoiseModels="Matern", kappa_fixed="-1.5",
                      TrueParams="0"), None, None,
         "TrueParams value 0 (lambda of Matern) is 0, outside the region the "
         "estimator accepts: 1e-08 or more\n", True),
        ("TrueParams d of PowerlawApprox",
         control_with(NoiseModels="PowerlawApprox", TimeNoiseStart="10",
                      TrueParams="0.9"), None, None,
         "TrueParams value 0 (d of PowerlawApprox) is 0.9, outside the region "
         "the estimator accepts: -0.5 to 0.85\n", True),
        # AR(1): the inverse root is the coefficient itself. The run used to
        # end with status 0 and the penalty, 1e8 (0.995 - 0.99), in BIC_c.
        ("TrueParams AR of ARFIMA 0.995",
         control_with(NoiseModels="ARFIMA", AR_p="1", MA_q="0",
                      TrueParams="0.995 0.1"), None, None,
         "TrueParams value 0 (AR[1] of ARFIMA) is 0.995: the AR polynomial "
         "has an inverse root of modulus 0.995, outside the region the "
         "estimator accepts: moduli up to 0.99\n", True),
        # phi(z) = (1 - 0.9 z)(1 - 0.995 z)(1 - 0.996 z): its covariance at
        # the values as typed cannot be factorised, and the run used to
        # print NaN results with status 0. The zero finder resolves the
        # close pair 0.995, 0.996 to a few digits only, hence the prefix of
        # the modulus.
        ("TrueParams ARFIMA(3,d,1) near the unit circle, FullCov",
         control_with(NoiseModels="ARFIMA", AR_p="3", MA_q="1",
                      LikelihoodMethod="FullCov",
                      TrueParams="2.891 -2.78292 0.891918 0.3 0.4999"),
         None, None,
         ("TrueParams values 0 to 2 (AR[1] to AR[3] of ARFIMA) are 2.891, "
          "-2.78292, 0.891918: the AR polynomial has an inverse root of "
          "modulus 0.99", ", outside the region the estimator accepts: "
          "moduli up to 0.99\nTrueParams value 4 (d of ARFIMA) is 0.4999, "
          "outside the region the estimator accepts: -0.999 to 0.499\n"),
         True),
        # Inside the region (lambda alone at its lower end) the covariance
        # is all but singular: numpy's Cholesky factorisation of it fails
        # as well (checked first in test_cases).
        ("TrueParams whose covariance cannot be factorised, FullCov",
         MATERN_LOWEST_LAMBDA, None, None,
         "The covariance of the TrueParams noise parameters cannot be "
         "factorised: it is not positive definite in floating point.\n",
         True),
        # Matrices beyond the machine's memory: refused before they exist.
        ("epoch far from the others",
         control_with(LikelihoodMethod="AmmarGrag"), None, write_far_epoch,
         "GB of this machine.\nCheck the first and last epochs of the "
         "series: one far from the others", True),
        # Without LikelihoodMethod the gaps choose the full covariance,
        # which fits (11 observed epochs); the search's fast method does not.
        ("search method beyond memory", control_with(), None,
         write_far_hourly_epoch,
         "GB of this machine.\nThe offset search runs on the fast method "
         "(AmmarGrag), whichever method estimates the noise.\n", True),
        # Refused as the file is read, before any matrix is made.
        ("epoch beyond the calendar", control_with(interpolate="yes"), None,
         write_beyond_calendar, "Epoch 21 of the series, MJD 1055019, lies "
         "outside the years 1801 to 2099\n", True),
        ("full covariance beyond memory",
         control_with(LikelihoodMethod="FullCov"), None, write_long_series,
         "Likelihood method FullCov needs about 320.0 GB of memory for this "
         "series (200000 epochs of which 0 are gaps, 2 parameters)", True),
    ]

    def check_matern_lowest_lambda_is_not_factorised(self):
        # The truth behind the case MATERN_LOWEST_LAMBDA: the Matern
        # covariance t(x) = 2^(1-nu)/Gamma(nu) x^nu K_nu(x), x = lambda
        # |i - j|, for d = 0.75 (nu = 2d - 1/2 = 1) and lambda = 1e-8, in
        # 40-digit mpmath, rounded to doubles over the observed epochs of
        # the series: its entries differ from 1 by some 1e-13 at most, and
        # LAPACK's Cholesky factorisation (numpy) finds it not positive
        # definite.
        with mp.workdps(40):
            nu, lam = mp.mpf(1), mp.mpf("1e-8")
            t = [1.0] + [float(2 ** (1 - nu) / mp.gamma(nu) * (k * lam) ** nu
                               * mp.besselk(nu, k * lam)) for k in range(1, M)]
        observed = np.flatnonzero(Series().observed)
        C = np.array(t)[np.abs(np.subtract.outer(observed, observed))]
        with self.assertRaises(np.linalg.LinAlgError, msg=(
                "premise of the case 'TrueParams whose covariance cannot be "
                "factorised' failed: numpy factorises the Matern covariance "
                "of d = 0.75, lambda = 1e-8")):
            np.linalg.cholesky(C)

    def test_cases(self):
        self.check_matern_lowest_lambda_is_not_factorised()
        for name, control, args, prepare, message, banner in self.CASES:
            with self.subTest(name):
                r, files = run(control, args=args, prepare=prepare)
                self.assertEqual(r.returncode, 1, r.stdout[-2000:] + r.stderr)
                parts = message if isinstance(message, tuple) else (message,)
                for part in parts:
                    self.assertIn(part, r.stderr)
                # A refused TrueParams is never solved, and no failure
                # leaves a NaN result behind.
                if "TrueParams" in parts[0]:
                    self.assertNotIn("STD of the driving noise", r.stdout)
                self.assertNotIn("driving noise: nan", r.stdout)
                self.assertNotIn("+/- nan", r.stdout)
                self.assertNotIn("NaN", files.get("stepprobe.json", ""))
                if "degree of freedom" not in message:
                    self.assertNotIn("degree of freedom", r.stderr)
                self.assertEqual("stepprobe, version" in r.stdout, banner)
                self.assertNotIn("StepProbe i_min", r.stdout)
                # Every case ends before any estimation work.
                self.assertNotIn("Likelihood value", r.stdout)
                # Whatever the stage, the results file is a JSON object of
                # the members written before the failure: none before the
                # series is read, "N" and "gap_percentage" before the
                # estimation, the whole report when the search failed.
                if "stepprobe.json" in files:
                    keys = json_keys(files["stepprobe.json"])
                    if "TrueParams value" in parts[0]:
                        self.assertEqual(keys, ["N", "gap_percentage"])
                    if "stepprobe.out" in parts[0]:
                        self.assertEqual(keys[-1], "jumps_sigmas")

    def test_failed_run_replaces_earlier_results_file(self):
        # The results file is created right after the banner, before the
        # first check that can end the run.
        def stale_results(tmp):
            with open(os.path.join(tmp, "stepprobe.json"), "w") as f:
                f.write('{\n  "ln_L" : -1.0\n}\n')
        r, files = run(control_with(estimateoffsets="no"), prepare=stale_results)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(json.loads(files["stepprobe.json"]), {})

    def test_two_epochs(self):
        # Bias and trial offset fit two epochs exactly: the residual is
        # rounding, so the one candidate gets no criterion. The model with
        # the bias alone keeps a degree of freedom and is estimated.
        r, files = run(control_with(NoiseModels="White", DegreePolynomial="0"),
                       prepare=write_two_epochs)
        self.assertEqual(r.returncode, 1, r.stdout[-2000:] + r.stderr)
        self.assertIn("No epoch has a finite BIC_c value: no offset epoch "
                      "found\n", r.stderr)
        self.assertIn("BIC_c     =", r.stdout)
        self.assertEqual(files["stepprobe.out"], "")


class NegativeScaleFactor(unittest.TestCase):
    def test_mirrors_the_estimates(self):
        # x -> -x is a symmetry of the model: the deterministic estimates
        # change sign, their errors, the noise and every criterion of the
        # search stay as they are.
        results = {}
        for factor in ("1", "-1"):
            r, files = run(control_with(TrueParams="0.6 0.3",
                                        ScaleFactor=factor))
            self.assertEqual(r.returncode, 0, r.stderr)
            results[factor] = (files["stepprobe.out"],
                               json.loads(files["stepprobe.json"]))
        out, plain = results["1"]
        out_mirrored, mirrored = results["-1"]
        self.assertEqual(out_mirrored, out)
        for key in ("trend", "jumps_sizes"):
            np.testing.assert_allclose(np.negative(mirrored[key]), plain[key],
                                       rtol=1e-12)
        for key in ("driving_noise", "trend_sigma", "jumps_sigmas"):
            np.testing.assert_allclose(mirrored[key], plain[key], rtol=1e-12)


class LastLineWithoutLineFeed(unittest.TestCase):
    def test_same_outputs_with_and_without_final_line_feed(self):
        # The last line of the series, epoch T0 + M - 1, is observed: read
        # without its line feed, it gives the same run, byte for byte, and
        # is part of the series output file.
        def strip_final_line_feed(tmp):
            path = os.path.join(tmp, "series.mom")
            with open(path, "rb+") as f:
                f.truncate(os.path.getsize(path) - 1)

        runs = []
        for prepare in (None, strip_final_line_feed):
            r, files = run(control_with(TrueParams="0.6 0.3"),
                           prepare=prepare, read=("fitted.mom",))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(sorted(files), ["fitted.mom", "stepprobe.json",
                                             "stepprobe.out"])
            # the one line that tells the wall-clock time
            console = re.sub(r"^Total computing time: .*\n", "", r.stdout,
                             flags=re.M)
            runs.append((console, r.stderr, files))
        self.assertEqual(runs[1], runs[0])
        last_row = runs[0][2]["fitted.mom"].splitlines()[-1]
        self.assertEqual(float(last_row.split()[0]), T0 + M - 1)
        self.assertIn("Number of observations+gaps: %d\n" % M, runs[0][0])


def link_to_full_device(name):
    def prepare(tmp):
        os.symlink("/dev/full", os.path.join(tmp, name))
    return prepare


@unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full here")
class OutputsOnAFullDevice(unittest.TestCase):
    """Each output of a run in turn, and standard output, on a device that
    is always full: the run ends with exit status 1 and one line that names
    the output and the system's reason, where the same run in an ordinary
    folder ends with 0. The results file, where it can be written, holds
    the members written before the failure as a JSON object."""

    CONTROL = control_with(TrueParams="0.6 0.3", estimatevaryingseasonal="yes",
                           varyingseasonal_N="1")
    NAMES = ("stepprobe.out", "stepprobe.json", "fitted.mom",
             "varying_seasonal.mom")

    def test_ordinary_folder(self):
        r, files = run(self.CONTROL)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(json_keys(files["stepprobe.json"])[-1], "jumps_sigmas")

    def test_each_file_on_a_full_device(self):
        for name in self.NAMES:
            with self.subTest(name):
                r, files = run(self.CONTROL, prepare=link_to_full_device(name))
                self.assertEqual(r.returncode, 1, r.stdout[-2000:])
                self.assertEqual(r.stderr, "Could not write %s: No space left "
                                 "on device\n" % name)
                if name != "stepprobe.json":
                    json_keys(files["stepprobe.json"])

    def test_standard_output_on_a_full_device(self):
        with open("/dev/full", "w") as full:
            r, files = run(self.CONTROL, stdout=full)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Could not write standard output: No space "
                         "left on device\n")
        self.assertEqual(json_keys(files["stepprobe.json"])[-1], "jumps_sigmas")
        self.assertIn("  ", files["stepprobe.out"])


def write_series(values):
    """A daily series without gaps or offsets from 55000 on."""
    def prepare(tmp):
        with open(os.path.join(tmp, "series.mom"), "w") as f:
            f.write("# sampling period 1.0\n")
            for i, v in enumerate(values):
                f.write("%.1f %s\n" % (T0 + i, v))
    return prepare


CONSTANT = write_series(["2.5"] * 40)
# All zeros: the residual is exactly 0 at every noise parameter vector, the
# driving noise 0 and minus the log-likelihood -inf.
ZEROS = write_series(["0.0"] * 40)
# 1 + 0.01 i: bias and trend reproduce it to the rounding of the decimals.
PURE_TREND = write_series(["%.6f" % (1 + 0.01 * i) for i in range(40)])
# Values near 1e160: the weighted residual sum of squares, some 40 x 1e320,
# overflows a double at every noise parameter vector, so the solve and the
# likelihood are NaN everywhere.
HUGE = write_series(["%.6e" % (1e160 * v) for v in
                     np.random.default_rng(3).standard_normal(40)])


class StepProbeUnusableSolution(unittest.TestCase):
    """The noise parameters are obtained and reported, but the solution is
    none to search from: a message on standard error, exit status 1, no
    search ("stepprobe.out" never created) and a closed results file."""

    NOTHING_LEFT = "Nothing is left to model as noise: the deterministic " \
        "model reproduces the observations to rounding"
    NOT_FINITE = "The log-likelihood of the noise parameters is not a " \
        "finite number (ln_L = nan): no offset search.\n"
    # For the zeros minus ln L is -inf at every vertex: inadmissible, as
    # NaN is (test_nowhere_finite_is_inadmissible), so the simplex stops at
    # once and reports the value of a point outside the admissible region.
    INADMISSIBLE = "  F(X*) = 1e+100\n"
    CASES = [
        # (name, control, series, message, simplex minimum line or None)
        ("constant, estimated", control_with(), CONSTANT, NOTHING_LEFT, None),
        ("constant, TrueParams", control_with(TrueParams="0.6 0.3"), CONSTANT,
         NOTHING_LEFT, None),
        ("constant, white noise", control_with(NoiseModels="White"), CONSTANT,
         NOTHING_LEFT, None),
        ("zeros, estimated", control_with(), ZEROS, NOTHING_LEFT,
         INADMISSIBLE),
        ("pure trend, estimated", control_with(), PURE_TREND, NOTHING_LEFT,
         None),
        ("likelihood NaN, estimated", control_with(), HUGE, NOT_FINITE,
         None),
        ("likelihood NaN, TrueParams", control_with(TrueParams="0.6 0.3"),
         HUGE, NOT_FINITE, None),
    ]

    def test_cases(self):
        for name, control, series, message, minimum in self.CASES:
            with self.subTest(name):
                r, files = run(control, prepare=series)
                self.assertEqual(r.returncode, 1, r.stdout[-2000:] + r.stderr)
                self.assertIn(message, r.stderr)
                self.assertIn("STD of the driving noise: ", r.stdout)
                self.assertNotIn("StepProbe i_min", r.stdout)
                self.assertNotIn("stepprobe.out", files)
                self.assertTrue(files["stepprobe.json"].endswith("}\n"))
                # The simplex never sees NaN or an infinity: its spread
                # test stays a number, and its minimum is no -inf.
                for z in re.findall(r"^icount=\d+, z=(\S+)$", r.stdout, re.M):
                    self.assertTrue(math.isfinite(float(z)), z)
                for f in re.findall(r"^  F\(X\*\) = (\S+)$", r.stdout, re.M):
                    self.assertTrue(math.isfinite(float(f)), f)
                if minimum is not None:
                    self.assertIn(minimum, r.stdout)

    def test_nowhere_finite_is_inadmissible(self):
        # Every vertex gets the value of a point outside the admissible
        # region, so the simplex stops at its first test with IFAULT 0 and
        # reports that value, not NaN.
        r, _ = run(control_with(), prepare=HUGE)
        self.assertIn("  Return code IFAULT = 0\n", r.stdout)
        self.assertIn("  F(X*) = 1e+100\n", r.stdout)


class StepProbeFisherAtBound(unittest.TestCase):
    """Power-law noise without any white noise: the likelihood grows all
    the way to the bound of the fraction angle (white fraction 0), so the
    probes of the information matrix leave the admissible region and the
    standard errors are unknown: NaN, not 0."""

    M_PL, D_PL = 50, 0.4

    def series(self):
        rng = np.random.default_rng(1)
        acv = powerlaw_acv(self.D_PL, self.M_PL)
        idx = np.arange(self.M_PL)
        L = np.linalg.cholesky(acv[np.abs(idx[:, None] - idx[None, :])])
        return ["%.4f" % v for v in 5.0 + L @ rng.standard_normal(self.M_PL)]

    def test_errors_are_nan(self):
        values = self.series()
        r, files = run(control_with(), prepare=write_series(values))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("\nCannot compute Fisher matrix: out of range\n", r.stdout)
        row = re.search(r"^ *\d+ +(-?\d+\.\d{5}) +(-?\d+\.\d{5}) $",
                        r.stdout, re.M)
        theta, d = float(row.group(1)), float(row.group(2))
        self.assertGreater(theta, 0.999)  # a probe 0.001 further is outside

        # Truth: the dense likelihood over the admissible box has its
        # maximum on the bound theta = 1, where the program's value is.
        t = T0 + np.arange(self.M_PL, dtype=float)
        x, H = np.array(values, dtype=float), design(t, [])

        def minus_ln_L(p):
            return -criterion(x, H, unit_covariance(p[0], p[1], self.M_PL),
                              Q=2, n_offsets=0)[0]

        best = minimize(minus_ln_L, [theta - 0.05, d], method="L-BFGS-B",
                        bounds=[(0.0, 1.0), (-0.49, 0.49)])
        self.assertEqual(best.x[0], 1.0)
        self.assertAlmostEqual(float(console_value(r.stdout, "min log(L)=")),
                               -best.fun, delta=2e-3)

        self.assertRegex(r.stdout, r"\nd         = -?\d+\.\d{4} \+/- nan\n"
                         r"kappa     = -?\d+\.\d{4} \+/- nan\n")
        noise_report = r.stdout.split("Noise models")[1].split("STD of")[0]
        self.assertNotIn("+/- 0.0000", noise_report)
        # The results file holds no standard errors of noise parameters; it
        # stays what the reader expects.
        model = json.loads(files["stepprobe.json"])["NoiseModel"]
        self.assertEqual(list(model["Powerlaw"]), ["sigma", "d", "kappa",
                                                   "fraction"])


class OffsetTypedNearItsEpoch(unittest.TestCase):
    """An offset typed a fraction of a second after an epoch steps at that
    epoch: its estimate and the model's criterion are those of the dense
    model with the step there, and the search skips that epoch. Noise as
    TrueParams 0.6 0.3; 10 mm step."""

    def run_series(self, t, x, period, offset_text):
        def prepare(tmp):
            with open(os.path.join(tmp, "series.mom"), "w") as f:
                f.write("# sampling period %.15f\n# offset %s\n"
                        % (period, offset_text))
                f.write("".join("%.12f %.6f\n" % v for v in zip(t, x)))
        r, files = run(control_with(TrueParams="0.6 0.3"), prepare=prepare)
        self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr)
        return r, files

    def series(self, t, k):
        """Trend, 10 mm from index k on and White + Powerlaw noise, to the
        6 decimals of the file."""
        m = len(t)
        rng = np.random.default_rng(5)
        noise = SIGMA * np.linalg.cholesky(unit_covariance(THETA, D, m)) @ \
            rng.standard_normal(m)
        return np.round(3.0 + 0.2 * (t - t[0]) + 10.0 * (np.arange(m) >= k)
                        + noise, 6)

    def check_against_dense(self, r, files, t, x, k):
        m = len(t)
        H = np.column_stack([np.ones(m), t - 0.5 * (t[0] + t[-1]),
                             (np.arange(m) >= k).astype(float)])
        C = unit_covariance(0.6, 0.3, m)
        b, A, ln_det_C, L = whiten(x, H, C)
        theta = np.linalg.lstsq(A, b, rcond=None)[0]
        r_w = b - A @ theta
        sigma = math.sqrt(r_w @ r_w / m)
        error = sigma * np.sqrt(np.diag(np.linalg.inv(A.T @ A)))
        results = json.loads(files["stepprobe.json"])
        self.assertAlmostEqual(results["jumps_sizes"][0], theta[2],
                               delta=1e-5 * abs(theta[2]))
        self.assertAlmostEqual(results["jumps_sigmas"][0], error[2],
                               delta=1e-5 * error[2])
        _, bic_c = criterion(x, H, C, Q=2, n_offsets=1)
        self.assertAlmostEqual(float(console_value(r.stdout, "BIC_c    =")),
                               bic_c, delta=1e-4)
        # every epoch but the first and the offset's has a criterion
        epochs = sorted(read_out(files["stepprobe.out"]))
        self.assertEqual(epochs, [round(v, 3) for i, v in enumerate(t)
                                  if i not in (0, k)])

    def test_hourly_offset_typed_with_five_decimals(self):
        # 13:00 of the fourth day is 55200.541666...; typed 55200.54167 it
        # lies 0.3 s after that epoch.
        t = 55197.0 + np.arange(200) / 24.0
        k = 85
        x = self.series(t, k)
        r, files = self.run_series(t, x, 1.0 / 24.0, "55200.54167")
        self.check_against_dense(r, files, t, x, k)
        self.assertIn("\ni=%d, t=55200.54167\n" % k, r.stdout)

    def test_offset_after_the_last_epoch(self):
        # 0.6 s (6.9e-6 days) after the last epoch: it runs as the offset
        # typed at the last epoch does, with the same files and criteria.
        t = 55000.0 + np.arange(60, dtype=float)
        x = self.series(t, 59)
        r, files = self.run_series(t, x, 1.0, "55059.000007")
        self.check_against_dense(r, files, t, x, 59)
        r_exact, files_exact = self.run_series(t, x, 1.0, "55059.0")
        self.assertEqual(files["stepprobe.out"], files_exact["stepprobe.out"])
        for prefix in ("BIC_c    =", "StepProbe i_min =", "StepProbe BIC_c ="):
            self.assertEqual(console_value(r.stdout, prefix),
                             console_value(r_exact.stdout, prefix))


    def one_second_series(self, offset_after):
        """60 epochs 1 s apart and an offset typed offset_after seconds
        after epoch 30."""
        t = 55197.0 + np.arange(60) / 86400.0
        period = 1.0 / 86400.0
        k = 31 if offset_after > 0.1 else 30
        x = self.series(t, k)
        r, files = self.run_series(t, x, period,
                                   "%.12f" % (t[30] + offset_after / 86400.0))
        return t, x, k, r, files

    def test_one_second_series(self):
        # The tolerance is a tenth of the sampling period here (0.1 s):
        # typed 0.5 s after epoch 30 the offset steps at epoch 31, where the
        # search has no criterion (the trial column would repeat the
        # offset's); typed 0.05 s after it, at epoch 30, which the search
        # skips with a notice.
        for after, notice in ((0.5, False), (0.05, True)):
            with self.subTest(after=after):
                t, x, k, r, files = self.one_second_series(after)
                m = len(t)
                H = np.column_stack([np.ones(m), t - 0.5 * (t[0] + t[-1]),
                                     (np.arange(m) >= k).astype(float)])
                C = unit_covariance(0.6, 0.3, m)
                b, A, _, _ = whiten(x, H, C)
                theta = np.linalg.lstsq(A, b, rcond=None)[0]
                results = json.loads(files["stepprobe.json"])
                self.assertAlmostEqual(results["jumps_sizes"][0], theta[2],
                                       delta=1e-6 * abs(theta[2]))
                _, bic_c = criterion(x, H, C, Q=2, n_offsets=1)
                self.assertAlmostEqual(
                    float(console_value(r.stdout, "BIC_c    =")), bic_c,
                    delta=1e-4)
                self.assertEqual(len(files["stepprobe.out"].splitlines()),
                                 m - 2)
                self.assertEqual("\ni=30, t=" in r.stdout, notice)


class SearchEpochsListedBack(unittest.TestCase):
    """The epochs the search writes identify their epoch at every sampling
    period: the rows of "stepprobe.out" are distinct, each nearest its own
    epoch, and the console's "StepProbe MJD" listed back as an offset steps
    at the epoch found, which the dense model of that step confirms. An
    unlisted 10 mm step at epoch 37 of 80; noise as TrueParams 0.6 0.3."""
    K, M = 37, 80

    def run_series(self, t, x, period, header=""):
        def prepare(tmp):
            with open(os.path.join(tmp, "series.mom"), "w") as f:
                f.write("# sampling period %.15f\n%s" % (period, header))
                f.write("".join("%.12f %.6f\n" % v for v in zip(t, x)))
        r, files = run(control_with(TrueParams="0.6 0.3"), prepare=prepare)
        self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr)
        return r, files

    @staticmethod
    def row_epochs(t, out_text):
        """Index of the epoch nearest to each row's epoch, in file order;
        rows that share their text are counted apart."""
        return [int(np.argmin(np.abs(t - float(line.split()[0]))))
                for line in out_text.splitlines()]

    def check_listed_back(self, seconds):
        period = seconds / 86400.0
        t = 55197.0 + np.arange(self.M) * period
        rng = np.random.default_rng(5)
        noise = SIGMA * np.linalg.cholesky(
            unit_covariance(THETA, D, self.M)) @ rng.standard_normal(self.M)
        x = np.round(3.0 + 0.2 * (t - t[0])
                     + 10.0 * (np.arange(self.M) >= self.K) + noise, 6)
        r, files = self.run_series(t, x, period)
        self.assertEqual(console_value(r.stdout, "StepProbe i_min ="),
                         str(self.K))

        rows = self.row_epochs(t, files["stepprobe.out"])
        self.assertEqual(rows, list(range(1, self.M)))

        # An offset steps at the first epoch from its epoch minus the
        # tolerance on: 1e-5 days, or a tenth of the period below 8.64 s.
        printed = console_value(r.stdout, "StepProbe MJD   =")
        tolerance = min(1e-5, period / 10)
        self.assertLessEqual(abs(float(printed) - t[self.K]), tolerance / 2)
        listed, listed_files = self.run_series(
            t, x, period, "# offset %s\n" % printed)
        H = lambda k: np.column_stack([np.ones(self.M),
                                       t - 0.5 * (t[0] + t[-1]),
                                       (np.arange(self.M) >= k).astype(float)])
        C = unit_covariance(0.6, 0.3, self.M)
        here = criterion(x, H(self.K), C, Q=2, n_offsets=1)[1]
        later = criterion(x, H(self.K + 1), C, Q=2, n_offsets=1)[1]
        self.assertGreater(abs(here - later), 1e-2)
        self.assertAlmostEqual(
            float(console_value(listed.stdout, "BIC_c    =")), here,
            delta=1e-4)
        # the search skips the listed offset's epoch, and no other
        self.assertEqual(self.row_epochs(t, listed_files["stepprobe.out"]),
                         [i for i in range(1, self.M) if i != self.K])
        return printed, files["stepprobe.out"].splitlines()[0].split()[0]

    def test_one_two_and_thirty_seconds(self):
        # At 1 and 2 s epoch 37 rounded to 5 decimals lies more than the
        # tolerance after it (an offset typed so steps at epoch 38), and at
        # 30 s three epochs share 3 decimals: 6 decimals on the console and
        # 5 in the table, resp. 5 and 4.
        for seconds, console, table in ((1, 6, 5), (2, 6, 5), (30, 5, 4)):
            with self.subTest(seconds=seconds):
                epoch = 55197.0 + self.K * seconds / 86400.0
                if seconds < 8.64:
                    self.assertGreater(float("%.5f" % epoch) - epoch,
                                       seconds / 86400.0 / 10)
                printed, first_row = self.check_listed_back(seconds)
                self.assertEqual(len(printed.partition(".")[2]), console)
                self.assertEqual(len(first_row.partition(".")[2]), table)


class OffsetsOnBreaks(unittest.TestCase):
    """A piecewise-linear trend stays continuous at its breaks (each rate
    column counts the time spent in its segment), so an offset on a break
    is the step itself: the console prints the estimate and its error as
    the results file holds them, as the dense model gives them. Daily
    series, breaks and offsets at epochs 50 and 100, noise as TrueParams
    0.6 0.3."""

    M_B, BREAKS, STEPS = 150, (50, 100), (10.0, -7.0)

    def test_offsets_on_the_first_and_a_later_break(self):
        m = self.M_B
        t = T0 + np.arange(m, dtype=float)
        k = np.arange(m)
        b0, b1 = t[self.BREAKS[0]], t[self.BREAKS[1]]
        H = np.column_stack([
            np.ones(m),
            np.where(t >= b0, b0 - t[0], t - t[0]),
            np.where(t >= b1, b1 - b0, np.where(t >= b0, t - b0, 0.0)),
            np.where(t >= b1, t - b1, 0.0),
            (k >= self.BREAKS[0]).astype(float),
            (k >= self.BREAKS[1]).astype(float)])
        rng = np.random.default_rng(8)
        noise = SIGMA * np.linalg.cholesky(unit_covariance(THETA, D, m)) @ \
            rng.standard_normal(m)
        x = np.round(H @ [3.0, 0.02, -0.03, 0.01, *self.STEPS] + noise, 6)

        def prepare(tmp):
            with open(os.path.join(tmp, "series.mom"), "w") as f:
                f.write("# sampling period 1.0\n")
                for e in (b0, b1):
                    f.write("# offset %.1f\n# break %.1f\n" % (e, e))
                f.write("".join("%.1f %.6f\n" % v for v in zip(t, x)))
        r, files = run(control_with(TrueParams="0.6 0.3",
                                    estimatemultitrend="yes",
                                    DegreePolynomial=None), prepare=prepare)
        self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr)

        C = unit_covariance(0.6, 0.3, m)
        b, A, _, _ = whiten(x, H, C)
        theta = np.linalg.lstsq(A, b, rcond=None)[0]
        sigma = math.sqrt(np.sum((b - A @ theta) ** 2) / m)
        error = sigma * np.sqrt(np.diag(np.linalg.inv(A.T @ A)))
        results = json.loads(files["stepprobe.json"])
        for j, e in enumerate((b0, b1)):
            with self.subTest(offset=e):
                self.assertIn("\noffset at %10.4f : %7.2f +/- %5.2f mm\n"
                              % (e, theta[4 + j], error[4 + j]), r.stdout)
                self.assertAlmostEqual(results["jumps_sizes"][j],
                                       theta[4 + j], delta=1e-9)
                self.assertAlmostEqual(results["jumps_sigmas"][j],
                                       error[4 + j], delta=1e-9)
        _, bic_c = criterion(x, H, C, Q=2, n_offsets=2)
        self.assertAlmostEqual(float(console_value(r.stdout, "BIC_c    =")),
                               bic_c, delta=1e-4)


def run_with_break(t, values, component, typed):
    """stepprobe with White noise and a multi-segment trend on a daily
    "enu" series whose column of the component holds the texts of values
    (the others 0.0) and whose header lists one break, typed as given."""
    column = ("East", "North", "Up").index(component)

    def prepare(tmp):
        with open(os.path.join(tmp, "series.enu"), "w") as f:
            f.write("# sampling period 1.0\n# break %s\n" % typed)
            for epoch, value in zip(t, values):
                fields = ["0.0"] * 3
                fields[column] = value
                f.write("%.1f %s\n" % (epoch, " ".join(fields)))
    return run(control_with(DataFile="series.enu", component=component,
                            estimatemultitrend="yes", NoiseModels="White"),
               prepare=prepare)[0]


class EventsAtTheLastEpoch(unittest.TestCase):
    """A break or a relaxation that the tolerance places on the last
    observed epoch has nothing to be estimated from. Typed on it, 0.26 s
    before or after it, or a day after it, the run ends before any
    estimation with the same message, which names the event."""

    def test_typed_on_or_near_the_last_epoch(self):
        t = T0 + np.arange(60, dtype=float)
        x = np.round(3.0 + 0.02 * (t - T0)
                     + np.random.default_rng(4).standard_normal(60), 6)
        for kind, label, header, name in (
                ("break", "estimatemultitrend", "# break %s\n", "break"),
                ("log", "estimatepostseismic", "# log %s 5\n",
                 "log relaxation"),
                ("exp", "estimatepostseismic", "# exp %s 5\n",
                 "exp relaxation")):
            # 55058.99999 lies exactly the tolerance before the last epoch
            for typed in ("55059", "55058.999997", "55059.000003",
                          "55058.99999", "55060"):
                with self.subTest(kind=kind, typed=typed):
                    def prepare(tmp):
                        with open(os.path.join(tmp, "series.mom"), "w") as f:
                            f.write("# sampling period 1.0\n" + header % typed)
                            f.write("".join("%.1f %.6f\n" % v
                                            for v in zip(t, x)))
                    r, _ = run(control_with(**{label: "yes"}),
                               prepare=prepare)
                    self.assertEqual(r.returncode, 1, r.stdout[-2000:])
                    T = "" if kind == "break" else " (T=5 days)"
                    self.assertEqual(
                        r.stderr, "The %s at MJD %s%s has no observed epoch "
                        "after it to be estimated from (the last observed "
                        "epoch is MJD 55059)\n" % (name, typed, T))
                    self.assertNotIn("STD of the driving noise", r.stdout)
                    self.assertNotIn("Likelihood value", r.stdout)

    def test_on_the_last_observed_epoch_before_missing_ones(self):
        # "enu" North whose last three values are NaN: a break on the last
        # observed epoch, 55056, has nothing after it either; one on the
        # epoch before still has that epoch (the rate fits it exactly).
        t = T0 + np.arange(60, dtype=float)
        north = ["%.4f" % (0.02 * i + 0.3 * math.sin(i)) for i in range(57)]
        north += ["nan"] * 3
        for typed, status in (("55056", 1), ("55056.000004", 1),
                              ("55055", 0)):
            with self.subTest(typed=typed):
                r = run_with_break(t, north, "North", typed)
                self.assertEqual(r.returncode, status, r.stderr)
                if status:
                    self.assertEqual(
                        r.stderr, "The break at MJD %s has no observed epoch "
                        "after it to be estimated from (the last observed "
                        "epoch is MJD 55056)\n" % typed)


class EventsAtTheFirstEpoch(unittest.TestCase):
    """The rate column of the first segment is t - t0 before the first
    break and b0 - t0 from the epoch the break starts at: without an
    observed epoch before that one it is all zeros or the bias again. Such
    a break ends the run before any estimation with a message that names
    it; one that starts an epoch after the first observed one runs. The
    rank of the dense design over the observed epochs (numpy) tells which
    is which."""

    def test_break_on_or_before_the_first_observed_epoch(self):
        t = T0 + np.arange(60, dtype=float)
        up = ["%.4f" % (0.02 * i + 0.3 * math.sin(i)) for i in range(60)]
        gap_first = ["nan"] + up[1:]
        # (values, break typed, first observed epoch); a "mom" file cannot
        # start with a gap, an "enu" file can (nan in the component).
        for values, typed, first in (
                (up, "55000", "55000"),
                (up, "54999", "55000"),
                (up, "55000.000003", "55000"),
                (up, "54999.999997", "55000"),
                (up, "55001", None),
                (gap_first, "55000", "55001"),
                (gap_first, "55001", "55001"),
                (gap_first, "55000.5", "55001"),
                (gap_first, "55002", None)):
            with self.subTest(gap_first=values is gap_first, typed=typed):
                b = float(typed)
                observed = np.array([v != "nan" for v in values])
                started = t >= b - 1e-5
                H = np.column_stack([np.ones(60),
                                     np.where(started, b - t[0], t - t[0]),
                                     np.where(started, t - b, 0.0)])
                rank = np.linalg.matrix_rank(H[observed])
                self.assertEqual(rank < 3, first is not None)

                r = run_with_break(t, values, "Up", typed)
                if first is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertIn("Likelihood value", r.stdout)
                    continue
                self.assertEqual(r.returncode, 1, r.stdout[-2000:])
                self.assertEqual(
                    r.stderr, "The break at MJD %s has no observed epoch "
                    "before it to be estimated from (the first observed "
                    "epoch is MJD %s)\n" % (typed, first))
                self.assertNotIn("Likelihood value", r.stdout)


    def test_relaxation_or_slow_slip_too_far_for_its_time_constant(self):
        # Far enough from the series for its T, a column has one value at
        # every epoch in double precision (numpy evaluates the same
        # functions): a slow-slip event 20 T before the first epoch is 0
        # there, 28 T after the last -1; an exp relaxation 50 T before is
        # 1. Refused with a message that names the event; 2 T before, the
        # same events run.
        t = T0 + np.arange(60, dtype=float)
        x = np.round(3.0 + 0.02 * (t - T0)
                     + np.random.default_rng(4).standard_normal(60), 6)
        columns = {
            "tanh": lambda e, T: 0.5 * (np.tanh((t - e) / T) - 1.0),
            "exp": lambda e, T: 1.0 - np.exp(-(t - e) / T),
            "log": lambda e, T: np.log1p((t - e) / T)}
        for kind, e, T, name, value in (
                ("tanh", 54900, 5, "slow-slip event", "0"),
                ("tanh", 55200, 5, "slow-slip event", "-1"),
                ("exp", 54900, 2, "exp relaxation", "1"),
                ("tanh", 54990, 5, None, None),
                ("exp", 54990, 5, None, None),
                ("log", 54900, 5, None, None)):
            with self.subTest(kind=kind, e=e, T=T):
                column = columns[kind](e, T)
                self.assertEqual(np.ptp(column) == 0, name is not None)

                def prepare(tmp):
                    with open(os.path.join(tmp, "series.mom"), "w") as f:
                        f.write("# sampling period 1.0\n# %s %d %d\n"
                                % (kind, e, T))
                        f.write("".join("%.1f %.6f\n" % v
                                        for v in zip(t, x)))
                label = ("estimateslowslipevent" if kind == "tanh"
                         else "estimatepostseismic")
                r, _ = run(control_with(NoiseModels="White",
                                        **{label: "yes"}), prepare=prepare)
                if name is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    continue
                self.assertEqual(r.returncode, 1, r.stdout[-2000:])
                self.assertEqual(
                    r.stderr, "The %s at MJD %d (T=%d days) has the same "
                    "value, %s, at every observed epoch (MJD 55000 to 55059): "
                    "it lies too far from them for its time constant to be "
                    "estimated\n" % (name, e, T, value))
                self.assertNotIn("Likelihood value", r.stdout)


class DatesCheckedWhenRead(unittest.TestCase):
    """A reference epoch that is no date, and an offset beyond the last
    supported day, end the run when they are read, before any estimation,
    with the label or the line."""

    def test_reference_epoch_no_date(self):
        for words in ("2099 13 1", "2099 12 32", "1801 1 0", "2010 13 1",
                      "2011 2 29", "1800 12 31", "2100 1 1"):
            with self.subTest(ReferenceEpoch=words):
                r, files = run(control_with(ReferenceEpoch=words))
                self.assertEqual(r.returncode, 1, r.stdout[-2000:])
                self.assertEqual(r.stderr, "ReferenceEpoch %s is not a date: "
                                 "the year must lie between 1801 and 2099, "
                                 "the month between 1 and 12 and the day "
                                 "within the month\n" % words)
                self.assertNotIn("STD of the driving noise", r.stdout)
                self.assertNotIn("Likelihood value", r.stdout)
                self.assertTrue(files["stepprobe.json"].endswith("}\n"))

    def test_reference_epoch_not_whole_numbers(self):
        for words, name, word in (("2010.5 1 1", "year", "2010.5"),
                                  ("2010 1.5 1", "month", "1.5"),
                                  ("2010 1 1.5", "day", "1.5"),
                                  ("2010x 1 1", "year", "2010x"),
                                  ("2010 1e0 1", "month", "1e0")):
            with self.subTest(ReferenceEpoch=words):
                r, _ = run(control_with(ReferenceEpoch=words))
                self.assertEqual(r.returncode, 1, r.stdout[-2000:])
                self.assertEqual(r.stderr, "Correct usage: ReferenceEpoch "
                                 "year month day\nReferenceEpoch: the %s %s "
                                 "is not a whole number\n" % (name, word))
                self.assertNotIn("Nnumbers=", r.stdout)
                self.assertNotIn("Likelihood value", r.stdout)

    def test_reference_epoch_whole_numbers_with_a_zero_fraction(self):
        # The computing time is the one line that may differ between runs.
        def console(words):
            r, files = run(control_with(TrueParams="0.6 0.3",
                                        ReferenceEpoch=words))
            self.assertEqual(r.returncode, 0, r.stderr)
            lines = [l for l in r.stdout.splitlines()
                     if not l.startswith("Total computing time")]
            return lines, files
        plain = console("2010 1 1")
        self.assertIn("(at 2010/1/1, 0:0:0.000)", "\n".join(plain[0]))
        for words in ("2010.0 1 1", "+2010 01 1.", "2010 1.00 01"):
            with self.subTest(ReferenceEpoch=words):
                self.assertEqual(console(words), plain)

    def test_offset_after_the_last_supported_day(self):
        # The last epoch at 2099-12-31 23:59:59.6 (MJD 88069 is 2100-01-01),
        # an offset 0.66 s after it: within the tolerance of that epoch, but
        # in the year 2100, which no date text of the results can show.
        last = 88069.0 - 0.4 / 86400.0
        t = last - np.arange(40)[::-1]

        def prepare(tmp):
            with open(os.path.join(tmp, "series.mom"), "w") as f:
                f.write("# sampling period 1.0\n# offset 88069.000003\n")
                f.write("".join("%.8f %.3f\n" % (e, 0.1 * i)
                                for i, e in enumerate(t)))
        r, _ = run(control_with(TrueParams="0.6 0.3"), prepare=prepare)
        self.assertEqual(r.returncode, 1, r.stdout[-2000:])
        self.assertEqual(r.stderr, "The offset lies outside the years 1801 "
                         "to 2099: # offset 88069.000003\n")
        self.assertNotIn("STD of the driving noise", r.stdout)


class StepProbeLinking(unittest.TestCase):
    def test_loads_the_openmp_build_of_openblas(self):
        # The OpenMP build runs single-threaded inside our OpenMP loops; the
        # pthread build would start a second pool of threads.
        r = subprocess.run(["ldd", STEPPROBE], capture_output=True, text=True,
                           timeout=60)
        lines = [l for l in r.stdout.splitlines() if "libopenblas" in l]
        self.assertTrue(lines, r.stdout)
        for line in lines:
            self.assertIn("openblas-openmp", line)


if __name__ == "__main__":
    unittest.main()
