#!/usr/bin/python3
"""Times one likelihood evaluation with the fast method (AmmarGrag) and the
full-covariance method (FullCov), and the per-epoch offset search, for daily
series of 2000 to 43830 epochs with 0 %, 5 % and 20 % gaps, on 1 and 8
threads, and prints Markdown tables with the peak memory of each process.

    run_likelihood_bench.py BENCH_EXE [--threads 1,8] [--repeats R]
        [--sizes 2000,7300,20000,43830] [--gaps 0,0.05,0.2]
        [--wait-policy passive|active|unset] [--timeout S]
        [--fullcov-timeout S] [--no-search] [--no-fullcov]
        [--skip CASES] [--skip-search CASES] [--skip-fullcov CASES]
        [--save FILE.json] [--baseline FILE.json] [--label TEXT]

BENCH_EXE is the likelihood_bench executable (build with
-DBUILD_BENCHMARKS=ON). Every case runs in a fresh process in a temporary
directory with OMP_NUM_THREADS and OMP_WAIT_POLICY set: first the fast
method (REPEATS evaluations, median, then the search), then FullCov (REPEATS
// 2 evaluations, at least 1). The peak resident set of each process is
taken from wait4, so the script also works with the earlier version of
likelihood_bench, which does not report it.

CASES is a comma-separated list of [T/]M[:G] (threads, epochs, gap
fraction; a missing part matches every value), e.g. "1/43830,20000:0.2".
--skip drops a case, --skip-search runs it without the search,
--skip-fullcov without FullCov.

FullCov is left out ("-" in the table, with the reason below it) when the
dense covariance would not fit in the memory available, when the cube law
from a smaller size of the same run predicts more than --fullcov-timeout
seconds, or when it runs longer than that (it is then stopped).

--timeout stops the fast-method process of a case after S seconds; the
evaluation time is still reported when the evaluations were done, the search
as "> S". --save writes the results as JSON; --baseline reads such a file
(of the earlier code, say) and adds a table that sets both side by side.
Not a test: the numbers depend on the machine and its load.
"""
import argparse
import datetime
import json
import math
import os
import sys
import tempfile
import time

from bench_process import WAIT_POLICIES, load_average, omp_environment, \
    run_measured


def parse_list(text, kind):
    return [kind(word) for word in text.split(",") if word]


def parse_cases(text):
    """[T/]M[:G] patterns as (threads, m, gaps) with None for any."""
    cases = []
    for word in text.split(","):
        if not word:
            continue
        threads = None
        if "/" in word:
            threads, word = word.split("/", 1)
            threads = int(threads)
        gaps = None
        if ":" in word:
            word, gaps = word.split(":", 1)
            gaps = float(gaps)
        cases.append((threads, int(word), gaps))
    return cases


def matches(patterns, threads, m, gaps):
    for t, mm, g in patterns:
        if (t is None or t == threads) and mm == m and \
                (g is None or abs(g - gaps) < 1e-9):
            return True
    return False


def parse_lines(stdout):
    """The EVAL, BENCH and SKIP lines of likelihood_bench as lists of
    words (None when absent)."""
    found = {"EVAL": None, "BENCH": None, "SKIP": None}
    for line in stdout.splitlines():
        words = line.split()
        if words and words[0] in found:
            found[words[0]] = words
    return found


def run_case(exe, method, m, gaps, repeats, search, threads, wait_policy,
             timeout):
    """One process; returns a dict with N, P, eval, search (seconds, NaN
    when not measured), rss (MB), status ("ok", "timeout", "skip" or
    "failed") and note."""
    args = [exe, method, str(m), str(gaps), str(repeats)]
    if search:
        args.append("search")
    env = omp_environment(threads, wait_policy)
    with tempfile.TemporaryDirectory(prefix="likelihood_bench.") as cwd:
        res = run_measured(args, cwd, env, timeout)
    lines = parse_lines(res.stdout)
    out = {"N": None, "P": None, "eval": math.nan, "search": math.nan,
           "rss": res.peak_rss_MB, "wall": res.wall, "status": "ok",
           "note": ""}
    source = lines["BENCH"] or lines["EVAL"]
    if source:
        out["N"], out["P"] = int(source[4]), int(source[5])
        out["eval"] = float(source[6])
    if lines["BENCH"] and len(lines["BENCH"]) > 7:
        out["search"] = float(lines["BENCH"][7])
    if res.timed_out:
        out["status"] = "timeout"
        out["note"] = "stopped after %g s" % timeout
    elif lines["SKIP"]:
        out["status"] = "skip"
        out["note"] = " ".join(lines["SKIP"][5:])
    elif res.returncode != 0 or not lines["BENCH"]:
        out["status"] = "failed"
        out["note"] = "exit status %s: %s" % (
            res.returncode, res.stderr.strip().splitlines()[-1:]
            if res.stderr.strip() else "no BENCH line")
        sys.stderr.write("%s failed (status %s):\n%s\n" % (
            " ".join(args), res.returncode, res.stderr[-2000:]))
    return out


def fmt(value, digits=4):
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "-"
    return "%.*g" % (digits, value)


def predicted_fullcov(results, threads, m, gaps):
    """Seconds that FullCov would take at m epochs by the cube law from the
    largest smaller size with the same threads and gaps measured in this
    run, or None."""
    best = None
    for (t, mm, g), row in results.items():
        full = row.get("fullcov")
        if t != threads or abs(g - gaps) > 1e-9 or mm >= m or not full or \
                full["status"] != "ok":
            continue
        if best is None or mm > best[0]:
            best = (mm, full["eval"])
    if best is None:
        return None
    return best[1] * (m / best[0]) ** 3


def table_header():
    return ("| m | gaps | N | P | eval (s) | search (s) | search/eval "
            "| FullCov eval (s) | FullCov/eval | peak RSS (MB) "
            "| FullCov peak RSS (MB) |\n"
            "|---|---|---|---|---|---|---|---|---|---|---|")


def table_row(m, gaps, row):
    fast = row["fast"]
    full = row.get("fullcov")
    search = fmt(fast["search"])
    if fast["status"] == "timeout" and math.isnan(fast["search"]) and \
            row["search"]:
        search = "> %g" % row["timeout"]
    ratio = "-"
    if not math.isnan(fast["search"]) and fast["eval"] > 0:
        ratio = "%.2g" % (fast["search"] / fast["eval"])
    full_eval = full_ratio = full_rss = "-"
    if full and full["status"] == "ok":
        full_eval = fmt(full["eval"])
        if fast["eval"] > 0:
            full_ratio = "%.3gx" % (full["eval"] / fast["eval"])
        full_rss = "%.0f" % full["rss"]
    elif full and full["status"] == "timeout":
        full_eval = "> %g" % row["fullcov_timeout"]
    N = fast["N"] if fast["N"] is not None else "-"
    P = fast["P"] if fast["P"] is not None else "-"
    return ("| %d | %.0f %% | %s | %s | %s | %s | %s | %s | %s | %.0f | %s |"
            % (m, 100 * gaps, N, P, fmt(fast["eval"]), search, ratio,
               full_eval, full_ratio, fast["rss"], full_rss))


def footnotes(m, gaps, row):
    notes = []
    case = "%d epochs, %.0f %% gaps" % (m, 100 * gaps)
    fast = row["fast"]
    if fast["status"] != "ok":
        notes.append("%s, fast method: %s %s" % (case, fast["status"],
                                                 fast["note"]))
    if not row["search"]:
        notes.append("%s: search not run" % case)
    full = row.get("fullcov")
    if full is None:
        notes.append("%s, FullCov: %s" % (case, row["fullcov_why"]))
    elif full["status"] != "ok":
        notes.append("%s, FullCov: %s %s" % (case, full["status"],
                                             full["note"]))
    return notes


def run_table(opts, threads, results):
    skip = parse_cases(opts.skip)
    skip_search = parse_cases(opts.skip_search)
    skip_fullcov = parse_cases(opts.skip_fullcov)
    print("\n## %d thread%s (OMP_NUM_THREADS=%d, OMP_WAIT_POLICY=%s)\n"
          % (threads, "" if threads == 1 else "s", threads, opts.wait_policy))
    print(table_header(), flush=True)
    notes = []
    for m in parse_list(opts.sizes, int):
        for gaps in parse_list(opts.gaps, float):
            if matches(skip, threads, m, gaps):
                notes.append("%d epochs, %.0f %% gaps: skipped" % (
                    m, 100 * gaps))
                continue
            search = not opts.no_search and \
                not matches(skip_search, threads, m, gaps)
            row = {"search": search, "timeout": opts.timeout,
                   "fullcov_timeout": opts.fullcov_timeout}
            row["fast"] = run_case(opts.exe, "AmmarGrag", m, gaps,
                                   opts.repeats, search, threads,
                                   opts.wait_policy, opts.timeout)
            predicted = predicted_fullcov(results, threads, m, gaps)
            if opts.no_fullcov or matches(skip_fullcov, threads, m, gaps):
                row["fullcov_why"] = "not run (option)"
            elif predicted is not None and predicted > opts.fullcov_timeout:
                row["fullcov_why"] = (
                    "not run, the cube law predicts %.0f s" % predicted)
            else:
                row["fullcov"] = run_case(
                    opts.exe, "FullCov", m, gaps, max(1, opts.repeats // 2),
                    False, threads, opts.wait_policy, opts.fullcov_timeout)
            results[(threads, m, gaps)] = row
            print(table_row(m, gaps, row), flush=True)
            notes.extend(footnotes(m, gaps, row))
    if notes:
        print()
        for note in notes:
            print("- " + note)
    sys.stdout.flush()


def print_targets(results):
    """The goals for 8 threads: search at most 3 times one evaluation, and
    the fast evaluation at least 20 times faster than FullCov at 7300
    epochs with 20 % gaps."""
    rows = {k: v for k, v in results.items() if k[0] == 8}
    if not rows:
        return
    print("\n## Targets (8 threads)\n")
    worst = None
    for (_, m, gaps), row in sorted(rows.items()):
        fast = row["fast"]
        if math.isnan(fast["search"]) or not fast["eval"] > 0:
            continue
        ratio = fast["search"] / fast["eval"]
        if worst is None or ratio > worst[0]:
            worst = (ratio, m, gaps)
    if worst:
        print("- search at most 3 x one evaluation: %s (largest ratio %.2g "
              "at %d epochs, %.0f %% gaps)"
              % ("met" if worst[0] <= 3 else "NOT met", worst[0], worst[1],
                 100 * worst[2]))
    row = rows.get((8, 7300, 0.2))
    if row and row.get("fullcov") and row["fullcov"]["status"] == "ok":
        gain = row["fullcov"]["eval"] / row["fast"]["eval"]
        print("- fast evaluation at least 20 x faster than FullCov at 7300 "
              "epochs, 20 %% gaps: %s (%.3gx)"
              % ("met" if gain >= 20 else "NOT met", gain))


def print_baseline(results, baseline, label):
    """Side-by-side table of this run and an earlier one (--save file)."""
    old = {(r["threads"], r["m"], r["gaps"]): r for r in baseline["cases"]}
    print("\n## Against %s\n" % (baseline.get("label") or "the baseline"))
    print("| threads | m | gaps | eval old (s) | eval %s (s) | speed-up "
          "| search old (s) | search %s (s) | speed-up "
          "| peak RSS old (MB) | peak RSS %s (MB) |" % (label, label, label))
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for key in sorted(results):
        threads, m, gaps = key
        new = results[key]["fast"]
        before = old.get(key)
        if before is None:
            continue
        cells = []
        for name in ("eval", "search"):
            a, b = before[name], new[name]
            gain = "-"
            if a is not None and b is not None and not math.isnan(a) and \
                    not math.isnan(b) and b > 0:
                gain = "%.3gx" % (a / b)
            old_text = fmt(a)
            if old_text == "-" and before.get(name + "_limit"):
                old_text = "> %g" % before[name + "_limit"]
            new_text = fmt(b)
            if new_text == "-" and new["status"] == "timeout" and \
                    (name == "search" or math.isnan(new["eval"])):
                new_text = "> %g" % results[key]["timeout"]
            cells += [old_text, new_text, gain]
        print("| %d | %d | %.0f %% | %s | %s | %s | %s | %s | %s | %.0f | %.0f |"
              % ((threads, m, 100 * gaps) + tuple(cells) +
                 (before["rss"], new["rss"])))


def save(path, opts, results, started):
    cases = []
    for (threads, m, gaps), row in sorted(results.items()):
        fast, full = row["fast"], row.get("fullcov")
        cases.append({
            "threads": threads, "m": m, "gaps": gaps, "N": fast["N"],
            "P": fast["P"], "eval": fast["eval"], "search": fast["search"],
            "rss": fast["rss"], "status": fast["status"],
            "eval_limit": (row["timeout"] if fast["status"] == "timeout"
                           and math.isnan(fast["eval"]) else None),
            "search_limit": (row["timeout"] if fast["status"] == "timeout"
                             and row["search"] else None),
            "note": fast["note"],
            "fullcov_eval": full["eval"] if full else None,
            "fullcov_rss": full["rss"] if full else None,
            "fullcov_status": full["status"] if full else None,
            "fullcov_note": full["note"] if full else row["fullcov_why"]})
    with open(path, "w") as fp:
        json.dump({"label": opts.label, "exe": os.path.realpath(opts.exe),
                   "wait_policy": opts.wait_policy, "started": started,
                   "repeats": opts.repeats, "cases": cases}, fp, indent=1,
                  allow_nan=True)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("exe")
    parser.add_argument("--threads", default="1,8",
                        help="thread counts, e.g. 1,8 (default)")
    parser.add_argument("--repeats", type=int, default=3,
                        help="timed evaluations of the fast method "
                        "(median); FullCov does REPEATS // 2, at least 1")
    parser.add_argument("--sizes", default="2000,7300,20000,43830")
    parser.add_argument("--gaps", default="0,0.05,0.2")
    parser.add_argument("--wait-policy", default="passive",
                        choices=WAIT_POLICIES,
                        help="OMP_WAIT_POLICY of every case (unset removes "
                        "it from the environment); default passive")
    parser.add_argument("--timeout", type=float, default=None,
                        help="seconds after which a fast-method case is "
                        "stopped (default: none)")
    parser.add_argument("--fullcov-timeout", type=float, default=60.0,
                        help="seconds after which FullCov is stopped "
                        "(default 60)")
    parser.add_argument("--no-search", action="store_true")
    parser.add_argument("--no-fullcov", action="store_true")
    parser.add_argument("--skip", default="", help="cases not run at all")
    parser.add_argument("--skip-search", default="",
                        help="cases whose search is not run")
    parser.add_argument("--skip-fullcov", default="",
                        help="cases without FullCov")
    parser.add_argument("--save", help="write the results to this JSON file")
    parser.add_argument("--baseline",
                        help="JSON file of an earlier run (--save) to "
                        "compare with")
    parser.add_argument("--label", default="new",
                        help="name of this run in --save and --baseline "
                        "tables (default new)")
    opts = parser.parse_args()
    if not os.access(opts.exe, os.X_OK):
        parser.error("%s is not an executable" % opts.exe)
    # the cases run in temporary directories
    opts.exe = os.path.realpath(opts.exe)
    baseline = None
    if opts.baseline:
        with open(opts.baseline) as fp:
            baseline = json.load(fp)

    started = datetime.datetime.now().isoformat(timespec="seconds")
    print("# Likelihood benchmark (%s)\n" % opts.label)
    print("- executable: %s" % os.path.realpath(opts.exe))
    print("- started %s, load average %s, %d CPUs"
          % (started, load_average(), os.cpu_count()))
    print("- OMP_WAIT_POLICY=%s set by this script for every case"
          % opts.wait_policy if opts.wait_policy != "unset" else
          "- OMP_WAIT_POLICY removed from the environment of every case")
    print("- evaluation: median of %d; FullCov: %d; search: once"
          % (opts.repeats, max(1, opts.repeats // 2)))
    results = {}
    start = time.time()
    for threads in parse_list(opts.threads, int):
        run_table(opts, threads, results)
    print_targets(results)
    if baseline:
        print_baseline(results, baseline, opts.label)
    print("\n(total %.0f s, load average at the end %s)"
          % (time.time() - start, load_average()))
    if opts.save:
        save(opts.save, opts, results, started)


if __name__ == "__main__":
    main()
