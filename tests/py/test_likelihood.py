"""Likelihood methods checked against a dense generalised least-squares fit.

For fixed noise parameters both methods (fast Toeplitz and full covariance)
must give what numpy gives on the observed epochs with the covariance built
from the closed-form power-law autocovariance:
    gamma_k = G(1-2d) G(k+d) / (G(1-d) G(d) G(k+1-d))   (Hosking 1981)
The log-likelihood is the Gaussian density of the observed values, the
Poisson term scipy's Poisson pmf. The per-epoch offset criterion is checked against the
same machinery run with the offset listed at that epoch (brute force), the
Durbin recursion against the closed-form inverse of an AR(1) covariance.

Everything runs through tests/tools/likelihood_probe in a fresh directory.
"""
import json
import math
import os
import re
import subprocess
import tempfile
import unittest

# numpy's own BLAS threads only fight the probes for the cores on these
# small matrices; set before numpy starts its pool.
_PROBE_ENV = dict(os.environ)
os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["OMP_NUM_THREADS"] = "1"

import numpy as np  # noqa: E402
from scipy import linalg, special, stats  # noqa: E402

TOOLS_DIR = os.environ["TOOLS_DIR"]
PROBE = os.path.join(TOOLS_DIR, "likelihood_probe")
STEP_TOLERANCE = 1e-5  # an offset steps at the first epoch t >= e - 1e-5
MJD2000 = 51544.0
SKIP = 9.9e99

# Noise: White + Powerlaw, parameter vector [fraction angle, d]
PARAM = [0.6, 0.3]

# The series: 300 daily noon epochs; two listed offsets, one of them at
# midnight (it steps at the following noon), one inside a block of gaps.
T0 = 55000.5
M = 300
OFFSETS = [55080.5, 55190.0]
GAP_INDICES = sorted({5, 6, 7, 40, 41, 100, 150, 151, 152, 153, 220, 221,
                      222, 299 - 10})


def steps(t, e):
    """The step column of an offset at MJD e on the epochs t."""
    return (t >= e - STEP_TOLERANCE).astype(float)


def series_values(m, gaps=(), offsets=(), seed=1, planted=None):
    """Daily epochs from T0 and values: bias, rate, annual signal, 4 mm per
    listed offset, 10 mm from the planted (unlisted) epoch index on,
    correlated noise; NaN at the gap indices."""
    rng = np.random.default_rng(seed)
    t = T0 + np.arange(m, dtype=float)
    x = 3.0 + 0.01 * (t - t[0]) + 2.0 * np.sin(2 * np.pi * (t - MJD2000)
                                               / 365.25)
    for e in offsets:
        x += 4.0 * steps(t, e)
    if planted is not None:
        x += 10.0 * (np.arange(m) >= planted)
    x += np.cumsum(rng.normal(0, 0.3, m)) * 0.2 + rng.normal(0, 1.0, m)
    x = np.round(x, 6)
    x[list(gaps)] = np.nan
    return t, x


def series(m=M, gaps=(), offsets=(), seed=1):
    """Epochs, values (NaN at gaps) and the text of a .mom file."""
    t, x = series_values(m, gaps, offsets, seed)
    lines = ["# sampling period 1.0"]
    lines += ["# offset %.6f" % e for e in offsets]
    for i in range(m):
        if i not in gaps:
            lines.append("%.6f %.6f" % (t[i], x[i]))
    return t, x, "\n".join(lines) + "\n"


def design_matrix(t, offsets, seasonal=True):
    """Bias and rate about the middle of the span, annual cos and sin with
    phases from MJD 51544, then one step per offset."""
    ref = 0.5 * (t[0] + t[-1])
    cols = [np.ones_like(t), t - ref]
    if seasonal:
        arg = (t - MJD2000) * 2 * np.pi / 365.25
        cols += [np.cos(arg), np.sin(arg)]
    cols += [steps(t, e) for e in offsets]
    return np.column_stack(cols)


def powerlaw_acov(d, m):
    k = np.arange(m, dtype=float)
    if d == 0:
        return (k == 0).astype(float)
    return np.exp(special.gammaln(1 - 2 * d) + special.gammaln(k + d)
                  - special.gammaln(1 - d) - special.gammaln(d)
                  - special.gammaln(k + 1 - d))


def model_acov(param, m):
    """f0 = cos^2(pi/2 theta) white + f1 = sin^2 power law"""
    f1 = math.sin(0.5 * math.pi * param[0]) ** 2
    gamma = f1 * powerlaw_acov(param[1], m)
    gamma[0] += 1.0 - f1
    return gamma


def dense_gls(t, x, H, gamma, Q, n_offsets):
    """Generalised least squares on the observed epochs, and the criteria.
    Returns a dict with the same keys as the probe."""
    obs = np.flatnonzero(~np.isnan(x))
    N, P = len(obs), H.shape[1]
    Gam = gamma[np.abs(obs[:, None] - obs[None, :])]
    Ho, xo = H[obs], x[obs]
    Gi = np.linalg.inv(Gam)
    I = Ho.T @ Gi @ Ho
    C = np.linalg.inv(I)
    theta = C @ Ho.T @ Gi @ xo
    r = xo - Ho @ theta
    s2 = r @ Gi @ r / N
    sigma = math.sqrt(s2)
    ln_det_C = np.linalg.slogdet(Gam)[1]
    ln_det_I = np.linalg.slogdet(I)[1] - 2 * P * math.log(sigma)
    # Gaussian log-density of the observations for the covariance s2*Gam
    # (scipy's multivariate_normal goes through an eigen-decomposition that
    # is needlessly slow here)
    Lc = np.linalg.cholesky(s2 * Gam)
    z = linalg.solve_triangular(Lc, r, lower=True)
    lnL = -0.5 * (N * math.log(2 * math.pi)
                  + 2 * np.sum(np.log(np.diag(Lc))) + z @ z)
    # the restricted likelihood of the observed values: observed rows only
    ln_det_HH = np.linalg.slogdet(Ho.T @ Ho)[1]
    k = P + Q + 1
    return {
        "theta": theta, "error": sigma * np.sqrt(np.diag(C)),
        "driving_noise": sigma, "ln_det_C": ln_det_C, "ln_det_I": ln_det_I,
        "ln_L": lnL, "AIC": 2 * k - 2 * lnL, "BIC": k * math.log(N) - 2 * lnL,
        "BIC_c": k * math.log(N) - 2 * lnL + ln_det_I + 2.0 * n_offsets,
        "RMLE": lnL - 0.5 * (ln_det_I - ln_det_HH), "ln_det_HH": ln_det_HH,
    }


def control(method=None, data="series.mom", **extra):
    labels = {
        "DataFile": data, "DataDirectory": ".", "interpolate": "no",
        "PhysicalUnit": "mm", "DegreePolynomial": "1",
        "seasonalsignal": "yes", "halfseasonalsignal": "no",
        "estimateoffsets": "yes", "NoiseModels": "White Powerlaw",
    }
    if method:
        labels["LikelihoodMethod"] = method
    labels.update(extra)
    return "".join("%s %s\n" % (k, v) for k, v in labels.items()
                   if v is not None)


class ProbeRun:
    """likelihood_probe in a fresh directory holding the given files;
    result is the last RESULT line."""

    def __init__(self, files, args, stdin="", threads=2):
        env = dict(_PROBE_ENV, OMP_NUM_THREADS=str(threads))
        with tempfile.TemporaryDirectory() as cwd:
            for name, text in files.items():
                with open(os.path.join(cwd, name), "w") as f:
                    f.write(text)
            proc = subprocess.run([PROBE, "test.ctl"] + [str(a) for a in args],
                                  cwd=cwd, input=stdin, capture_output=True,
                                  text=True, timeout=300, env=env)
        self.status = proc.returncode
        self.stdout, self.stderr = proc.stdout, proc.stderr
        self.results = [json.loads(line[7:]) for line in
                        self.stdout.splitlines() if line.startswith("RESULT ")]
        self.result = self.results[-1] if self.results else None

    def ok(self, test):
        test.assertEqual(self.status, 0, self.stdout[-2000:] + self.stderr)
        return self.result


class Run(ProbeRun):
    """One run of the probe on a control file and a series."""

    def __init__(self, ctl, mom, args, stdin="", threads=2):
        super().__init__({"test.ctl": ctl, "series.mom": mom}, args, stdin,
                         threads)


def probe_errors(res):
    P = res["Ncols"]
    C = np.array(res["C_theta"]).reshape(P, P, order="F")
    return res["driving_noise"] * np.sqrt(np.diag(C))


class SolveAgainstDenseGLS(unittest.TestCase):
    """Both methods, with and without gaps, for fixed noise parameters."""

    def check(self, res, truth):
        for key in ("driving_noise", "ln_det_C", "ln_det_I", "ln_L", "AIC",
                    "BIC", "BIC_c", "RMLE", "ln_det_HH"):
            self.assertAlmostEqual(res[key], truth[key], delta=1e-7 *
                                   max(1.0, abs(truth[key])), msg=key)
        np.testing.assert_allclose(res["theta"], truth["theta"], rtol=1e-8,
                                   atol=1e-9)
        np.testing.assert_allclose(probe_errors(res), truth["error"],
                                   rtol=1e-8)

    def test_table(self):
        # The fast method sums the diagonals of the gap block 32 at a time:
        # a series shorter than that, and gaps only near both ends (every
        # diagonal, almost nothing stored), as well as the general case.
        cases = [("AmmarGrag", (), M, OFFSETS), ("FullCov", (), M, OFFSETS),
                 ("AmmarGrag", GAP_INDICES, M, OFFSETS),
                 ("FullCov", GAP_INDICES, M, OFFSETS),
                 ("AmmarGrag", (1, 2, 3, 9, 17), 20, ()),
                 ("AmmarGrag", (1, 68), 70, ())]
        results = {}
        for method, gaps, m, offsets in cases:
            with self.subTest(method=method, gaps=len(gaps), m=m):
                t, x, mom = series(m=m, gaps=gaps, offsets=offsets)
                H = design_matrix(t, offsets)
                truth = dense_gls(t, x, H, model_acov(PARAM, m), 2,
                                  len(offsets))
                res = Run(control(method), mom,
                          ["solve"] + PARAM).ok(self)
                self.assertEqual(res["Ngaps"], len(gaps))
                self.check(res, truth)
                results[(method, len(gaps))] = res
        # The two methods agree with each other to rounding.
        for g in (0, len(GAP_INDICES)):
            a, b = results[("AmmarGrag", g)], results[("FullCov", g)]
            for key in ("ln_L", "BIC_c", "ln_det_I", "driving_noise"):
                self.assertAlmostEqual(a[key], b[key], delta=1e-9 *
                                       max(1.0, abs(a[key])), msg=key)
            np.testing.assert_allclose(a["theta"], b["theta"], rtol=1e-9,
                                       atol=1e-10)

    def test_ln_det_HH_over_the_observed_rows(self):
        # Bias and one offset: H'H = [[N, n_after], [n_after, n_after]] over
        # the observed rows, whose determinant is n_after * n_before. 500
        # daily epochs, the offset at epoch 150, 30 gaps before it and 100
        # after: ln(120 * 250), where all rows would give ln(150 * 350).
        offset = T0 + 150
        gaps = list(range(20, 50)) + list(range(200, 300))
        _, _, mom = series(m=500, gaps=gaps, offsets=[offset])
        labels = {"DegreePolynomial": "0", "seasonalsignal": "no"}
        for method in ("AmmarGrag", "FullCov"):
            with self.subTest(method=method):
                res = Run(control(method, **labels), mom,
                          ["solve"] + PARAM).ok(self)
                self.assertEqual(res["Ncols"], 2)
                self.assertAlmostEqual(res["ln_det_HH"], math.log(120 * 250),
                                       delta=1e-9 * math.log(120 * 250))

    def test_white_noise_is_ordinary_least_squares(self):
        # theta = 0 gives all weight to the white component: gamma = (1,0..)
        t, x, mom = series(gaps=GAP_INDICES, offsets=OFFSETS)
        H = design_matrix(t, OFFSETS)
        obs = ~np.isnan(x)
        theta_ols = np.linalg.lstsq(H[obs], x[obs], rcond=None)[0]
        res = Run(control("AmmarGrag"), mom, ["solve", 0.0, 0.3]).ok(self)
        np.testing.assert_allclose(res["theta"], theta_ols, rtol=1e-9,
                                   atol=1e-10)
        self.assertAlmostEqual(res["ln_det_C"], 0.0, delta=1e-9)


class Criteria(unittest.TestCase):
    """Labels of the criteria: Kashyap, beta_spacing, beta_size, penalty."""

    def setUp(self):
        self.t, self.x, self.mom = series(gaps=GAP_INDICES, offsets=OFFSETS)
        H = design_matrix(self.t, OFFSETS)
        self.truth = dense_gls(self.t, self.x, H, model_acov(PARAM, M), 2,
                               len(OFFSETS))
        self.N = M - len(GAP_INDICES)
        self.k = H.shape[1] + 2 + 1

    def test_kashyap_no_drops_information_term(self):
        run = Run(control("AmmarGrag", Kashyap="no"), self.mom,
                  ["solve"] + PARAM)
        res = run.ok(self)
        self.assertIn("use Kashyap: 0\n", run.stdout)
        expected = (self.k * math.log(self.N) - 2 * self.truth["ln_L"]
                    + 2.0 * len(OFFSETS))
        self.assertAlmostEqual(res["BIC_c"], expected, delta=1e-6)

    def test_poisson_and_laplace_terms(self):
        # beta_spacing 0.5 yr, beta_size 3 mm, extra penalty 5 per offset
        run = Run(control("FullCov", beta_spacing="0.5", beta_size="3",
                          BIC_c_ExtraPenalty="5"), self.mom,
                  ["solve"] + PARAM)
        res = run.ok(self)
        self.assertIn("beta_spacing: 0.5\n", run.stdout)
        self.assertIn("beta_size: 3\n", run.stdout)
        self.assertIn("Penalty in BIC_c for each parameter: 5\n", run.stdout)
        lam = (self.t[-1] - self.t[0] + 1) / (0.5 * 365.25)
        lnP = stats.poisson.logpmf(len(OFFSETS), lam)
        S = -np.sum(np.abs(self.truth["theta"][4:])) / 3.0
        expected = (self.k * math.log(self.N) - 2 * self.truth["ln_L"]
                    + self.truth["ln_det_I"] - 2 * lnP - 2 * S
                    + 5.0 * len(OFFSETS))
        self.assertAlmostEqual(res["BIC_c"], expected, delta=1e-6)

    def test_many_offsets_poisson_stays_finite(self):
        # 200 listed offsets (not estimated): lambda^n and n! overflow a
        # double, their logarithms do not.
        offsets = [T0 + 1.0 + i for i in range(200)]
        t, x, mom = series(offsets=offsets)
        run = Run(control("AmmarGrag", beta_spacing="0.01",
                          estimateoffsets="no"), mom, ["solve"] + PARAM)
        res = run.ok(self)
        H = design_matrix(t, [])
        truth = dense_gls(t, x, H, model_acov(PARAM, M), 2, 200)
        lam = (t[-1] - t[0] + 1) / (0.01 * 365.25)
        lnP = stats.poisson.logpmf(200, lam)
        self.assertTrue(math.isfinite(res["BIC_c"]))
        expected = truth["BIC_c"] - 2 * lnP
        self.assertAlmostEqual(res["BIC_c"], expected,
                               delta=1e-8 * abs(expected))

    def test_rmle_term_enters_likelihood(self):
        # ln_L becomes the restricted log-likelihood, which RMLE is already:
        # the term is counted once.
        extra = 0.5 * (self.truth["ln_det_I"] - self.truth["ln_det_HH"])
        for method in ("AmmarGrag", "FullCov"):
            with self.subTest(method=method):
                res = Run(control(method, useRMLE="yes"), self.mom,
                          ["solve"] + PARAM).ok(self)
                self.assertAlmostEqual(res["ln_L"], self.truth["RMLE"],
                                       delta=1e-6)
                self.assertAlmostEqual(res["ln_L"],
                                       self.truth["ln_L"] - extra, delta=1e-6)
                self.assertEqual(res["RMLE"], res["ln_L"])

    def test_penalty_outside_admissible_region(self):
        # d = 0.6 is clamped to 0.499 with the penalty 1e8 (0.6 - 0.499),
        # added inside the factor 0.5; the caller's vector stays as it was
        H = design_matrix(self.t, OFFSETS)
        clamped = dense_gls(self.t, self.x, H, model_acov([0.6, 0.499], M),
                            2, len(OFFSETS))
        res = Run(control("AmmarGrag"), self.mom,
                  ["compute", 0.6, 0.6]).ok(self)
        self.assertEqual(res["param"], [0.6, 0.6])
        expected = -clamped["ln_L"] + 0.5 * 1e8 * (0.6 - 0.499)
        self.assertAlmostEqual(res["compute"], expected,
                               delta=1e-7 * expected)

    def test_non_positive_betas_are_refused(self):
        cases = [("beta_size", "0", "0"), ("beta_size", "-2", "-2"),
                 ("beta_spacing", "-1", "-365.25"),
                 ("beta_spacing", "0", "0")]
        for label, value, shown in cases:
            with self.subTest(label=label, value=value):
                run = Run(control("AmmarGrag", **{label: value}), self.mom,
                          ["solve"] + PARAM)
                self.assertEqual(run.status, 1)
                self.assertIn("Only positive beta's are allowed! : " + shown
                              + "\n", run.stderr)


class MethodChoice(unittest.TestCase):

    def test_default_follows_fraction_of_gaps(self):
        # 10 epochs: 5 missing gives FullCov, 4 missing AmmarGrag
        for gaps, method in (((1, 2, 3, 5, 7), "FullCov"),
                             ((1, 2, 3, 5), "AmmarGrag")):
            with self.subTest(gaps=gaps):
                t, x, mom = series(m=10, gaps=gaps)
                ctl = control(None, seasonalsignal="no", NoiseModels="White")
                run = Run(ctl, mom, ["solve"])
                run.ok(self)
                self.assertIn("\n----------------\n  %s\n----------------\n"
                              % method, run.stdout)

    def test_unknown_method(self):
        t, x, mom = series(m=10)
        run = Run(control("Toeplitz", seasonalsignal="no",
                          NoiseModels="White"), mom, ["solve"])
        self.assertEqual(run.status, 1)
        self.assertIn("----------------\n  Toeplitz\n----------------\n",
                      run.stdout)
        self.assertIn("Unkown Likelihood Method: Toeplitz\n", run.stderr)

    def test_thread_line_capped_at_eight(self):
        t, x, mom = series(m=20)
        ctl = control("AmmarGrag", seasonalsignal="no", NoiseModels="White")
        for threads, shown in ((1, 1), (3, 3), (16, 8)):
            with self.subTest(threads=threads):
                run = Run(ctl, mom, ["solve"], threads=threads)
                run.ok(self)
                self.assertIn("\nNumber of CPU's used (threads) = %d\n\n"
                              % shown, run.stdout)


class RankDeficientDesign(unittest.TestCase):
    """A design whose columns are dependent over the observed epochs: a
    clear message instead of estimates from a pivot of rounding size."""

    def test_cases(self):
        listed = {"gaps": GAP_INDICES, "offsets": OFFSETS}
        twice = {"periodicsignals": "365.25"}  # and seasonalsignal: 2 pairs
        combination = {"estimatemultivariate": "yes",
                       "MultiVariateFile": "regressor.txt"}

        def bias_and_rate(u):
            # 3 times the bias plus 0.25 times the rate (shifted to its
            # reference epoch), exactly. Whether rounding leaves the last
            # Cholesky pivot negative (LAPACK stops) or positive (only the
            # pivot test stops) depends on the order of the sums.
            return 3 + 0.25 * u

        def near_bias_and_rate(u):
            # Off the combination by a parabola of 3e-4 mm: the squared sine
            # of the pivot (QR below) is about 1.6e-13, so far above
            # rounding that LAPACK accepts the pivot whatever the threads,
            # and below the bound 1e-11 of the pivot test. Its pivot, some
            # 5e-5 for a diagonal of 1.5e4, passes a test without the square.
            return 3 + 0.25 * u + 3e-4 * (u / 100 - 1) ** 2

        cases = [("annual signal twice", "AmmarGrag", listed, twice, None),
                 ("annual signal twice", "FullCov", listed, twice, None),
                 ("regressor of bias and rate", "FullCov", {"m": 200},
                  combination, bias_and_rate),
                 ("regressor nearly of bias and rate", "FullCov", {"m": 200},
                  combination, near_bias_and_rate)]
        for name, method, layout, labels, channel in cases:
            t, x, mom = series(**layout)
            files = {"test.ctl": control(method, **labels), "series.mom": mom}
            if channel is not None:
                values = channel(t - t[0])
                files["regressor.txt"] = "".join(
                    "%.6f %.17g\n" % (u, v) for u, v in zip(t, values))
            if channel is near_bias_and_rate:
                self.assertTrue(1e-14 < self.pivot_ratio(t, values) < 1e-12)
            for threads in (1, 8):
                with self.subTest(name, method=method, threads=threads):
                    run = ProbeRun(files, ["solve"] + PARAM, threads=threads)
                    self.assertEqual(run.status, 1)
                    self.assertIn("rank-deficient", run.stderr)
                    self.assertIsNone(run.result)

    @staticmethod
    def pivot_ratio(t, channel):
        """Squared sine between the channel and the bias, rate and annual
        columns in the metric of the covariance of PARAM: the last R(j,j)^2
        of a QR factorisation of the whitened design over its column norm
        squared."""
        gamma = model_acov(PARAM, len(t))
        L = np.linalg.cholesky(linalg.toeplitz(gamma))
        W = linalg.solve_triangular(
            L, np.column_stack([design_matrix(t, []), channel]), lower=True)
        R = np.linalg.qr(W, mode="r")
        return R[-1, -1] ** 2 / (W[:, -1] @ W[:, -1])


class Durbin(unittest.TestCase):
    """Generators of the Gohberg-Semencul inverse T^-1 = A'A - B'B."""

    def durbin(self, gamma):
        t, x, mom = series(m=len(gamma))
        ctl = control("AmmarGrag", seasonalsignal="no", NoiseModels="White")
        text = "\n".join("%.17g" % g for g in gamma) + "\n"
        return Run(ctl, mom, ["durbin"], stdin=text)

    @staticmethod
    def inverse(res):
        A = linalg.toeplitz(res["l1"], np.zeros(len(res["l1"])))
        B = linalg.toeplitz(res["l2"], np.zeros(len(res["l2"])))
        return A.T @ A - B.T @ B

    def test_ar1_closed_form(self):
        # gamma_k = phi^k / (1 - phi^2): ln det T = -ln(1 - phi^2) and T^-1
        # is tridiagonal with 1, 1 + phi^2, ..., 1 + phi^2, 1 on the diagonal
        # and -phi beside it.
        phi, m = 0.7, 64
        gamma = phi ** np.arange(m) / (1 - phi ** 2)
        res = self.durbin(gamma).ok(self)
        self.assertAlmostEqual(res["lndet"], -math.log(1 - phi ** 2),
                               delta=1e-10)
        Tinv = (np.diag(np.r_[1.0, np.full(m - 2, 1 + phi ** 2), 1.0])
                - phi * np.eye(m, k=1) - phi * np.eye(m, k=-1))
        np.testing.assert_allclose(self.inverse(res), Tinv, atol=1e-10)

    def test_powerlaw_inverse(self):
        m = 50
        gamma = model_acov([0.8, 0.35], m)
        res = self.durbin(gamma).ok(self)
        T = linalg.toeplitz(gamma)
        np.testing.assert_allclose(self.inverse(res), np.linalg.inv(T),
                                   atol=1e-9)
        self.assertAlmostEqual(res["lndet"], np.linalg.slogdet(T)[1],
                               delta=1e-9)

    def test_negative_innovation_variance_stops(self):
        # delta_1 = 1 - 0.99^2 > 0, then kappa_2 = 24.1 gives delta_2 < 0
        gamma = np.zeros(12)
        gamma[:3] = [1.0, 0.99, 0.5]
        run = self.durbin(gamma)
        self.assertEqual(run.status, 1)
        out = run.stdout
        self.assertIn("Matrix does not appear to be positive definite...\n\n"
                      "If you are using the GGM noise model, then read the "
                      "section \"GGM components\" of the README.\n"
                      "You should increase the value of GGM_1mphi\n"
                      "Delta is :-", out)
        # the section the block names is a heading of README.md
        section = re.search(r'read the section "([^"]+)" of the README\.',
                            out).group(1)
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              os.pardir, os.pardir, "README.md")
        with open(readme, encoding="utf-8") as f:
            headings = [line.lstrip("#").strip() for line in f
                        if line.startswith("#")]
        self.assertIn(section, headings)
        dumps = [l for l in out.splitlines() if l.startswith("i=1, j=")]
        self.assertEqual(len(dumps), 10)
        # the dump shows the autocovariance the recursion was given
        shown = [l.split(", gamma_x=")[1].split(",")[0] for l in dumps]
        self.assertEqual(shown, ["1", "0.99", "0.5"] + ["0"] * 7)
        self.assertIsNone(run.result)


class OffsetSearch(unittest.TestCase):
    """Per-epoch criterion against the model with the offset listed."""

    @classmethod
    def setUpClass(cls):
        cls.t, cls.x, cls.mom = series(gaps=GAP_INDICES, offsets=OFFSETS)
        cls.search = {}
        for threads in (1, 8):
            cls.search[threads] = Run(control("AmmarGrag"), cls.mom,
                                      ["search"] + PARAM, threads=threads)

    def values(self, threads=8):
        return np.array(self.search[threads].ok(self)["BIC_c"])

    def test_brute_force(self):
        # epoch 1 (the trial position itself), epochs after gaps, a
        # neighbour of a listed offset, and the last epoch
        epochs = [1, 2, 8, 42, 79, 81, 154, 189, 223, 298, 299]
        brute = Run(control("AmmarGrag"), self.mom,
                    ["brute"] + PARAM + ["--"] + epochs).ok(self)
        values = self.values()
        for i in epochs:
            with self.subTest(epoch=i):
                self.assertAlmostEqual(values[i], brute[str(i)]["BIC_c"],
                                       delta=1e-7 * abs(values[i]))

    def test_brute_force_dense_truth(self):
        # Two epochs straight from numpy, with the trial offset listed last
        gamma = model_acov(PARAM, M)
        values = self.values()
        for i in (3, 154):
            offs = OFFSETS + [self.t[i]]
            truth = dense_gls(self.t, self.x, design_matrix(self.t, offs),
                              gamma, 2, 3)
            self.assertAlmostEqual(values[i], truth["BIC_c"],
                                   delta=1e-7 * abs(truth["BIC_c"]))

    def test_skipped_epochs(self):
        values = self.values()
        run = self.search[8]
        self.assertEqual(values[0], SKIP)
        for g in GAP_INDICES:
            self.assertEqual(values[g], SKIP)
        # listed offset at an epoch: skipped with its notice
        i80 = 80
        self.assertEqual(values[i80], SKIP)
        self.assertIn("\ni=80, t=", run.stdout)
        # midnight offset 55190.0 steps at the noon epoch 190, duplicating
        # the listed offset's column: skipped (no notice, no -inf)
        self.assertEqual(values[190], SKIP)
        self.assertNotIn("i=190,", run.stdout)
        computed = np.setdiff1d(np.arange(M), [0, 80, 190] + GAP_INDICES)
        self.assertTrue(np.all(np.isfinite(values[computed])))
        self.assertTrue(np.all(values[computed] < 1e10))
        self.assertIn("lambda=nan\n", run.stdout.lower().replace("-nan",
                                                                 "nan"))

    def test_offset_in_gap_duplicate_is_skipped(self):
        # offset at a missing epoch: its column steps at the first observed
        # epoch after the gap, which the search must not try again
        gaps = (100, 101, 102)
        t, x, mom = series(gaps=gaps, offsets=[T0 + 100.0])
        res = Run(control("AmmarGrag"), mom, ["search"] + PARAM).ok(self)
        values = np.array(res["BIC_c"])
        self.assertEqual(values[103], SKIP)
        self.assertTrue(np.isfinite(values[104]) and values[104] < 1e10)

    def test_thread_count_independent(self):
        np.testing.assert_allclose(self.values(1), self.values(8),
                                   rtol=1e-11)
        self.assertIn("Number of CPU's used (threads) = 1\n",
                      self.search[1].stdout)

    def test_needs_offset_columns(self):
        run = Run(control("AmmarGrag", estimateoffsets="no"), self.mom,
                  ["search"] + PARAM)
        self.assertEqual(run.status, 1)
        self.assertIn("estimateoffsets", run.stderr)

    def test_full_covariance_searches_with_fast_method(self):
        # The rebuild for the search makes the fast method, whichever method
        # solved before: the same values as a search that named it.
        res = Run(control("FullCov"), self.mom, ["search"] + PARAM,
                  threads=8).ok(self)
        np.testing.assert_allclose(res["BIC_c"], self.values(8), rtol=1e-11)


if __name__ == "__main__":
    unittest.main()
