#!/usr/bin/python3
"""Times whole stepprobe runs on an idle machine and beside busy processes,
under each OpenMP wait policy, and prints Markdown tables of the medians and
of the ratios that the speed targets name; with --baseline, the runs of an
earlier executable take turns with them and a table sets the two side by
side.

    run_busy_bench.py STEPPROBE_EXE [--baseline OLD_EXE]
        [--cases fullcov2500,fast12000,est7300] [--busy 0,4,8]
        [--wait-policy unset,passive,active] [--repeats 3]
        [--timeout 600] [--workdir DIR]

Cases (daily series of make_hourly_series.py: White + Powerlaw, bias, trend,
annual and semi-annual signals, one listed offset, one unlisted step):
  fullcov2500  2500 epochs, 10 % gaps, LikelihoodMethod FullCov, TrueParams
  fast12000    12000 epochs, 40 % gaps, TrueParams (fast method)
  est7300      7300 epochs, 20 % gaps, noise parameters estimated
Every run is the whole program: estimation (or the one solve of TrueParams)
and the offset search.

Busy processes: the script starts that many processes of its own that spin
on the processor (a loop in Python) before the runs of that load and stops
them afterwards. Wait policies: "unset" removes OMP_WAIT_POLICY from the
environment (a direct run as a user starts it), "passive" and "active" set
it. OMP_NUM_THREADS is left as it is in the caller's environment.

For every case and load the runs of the policies (and of the two
executables) take turns, REPEATS times; the tables give the median wall
time of each, direct/passive and direct/min(passive, active), and whether
the console of every run of the executable ends with the same StepProbe
lines. A run that exceeds --timeout is stopped and counted as that many
seconds (marked ">").

Not a test: the times depend on the machine and its load.
"""
import argparse
import datetime
import os
import statistics
import subprocess
import sys
import tempfile

from bench_process import WAIT_POLICIES, load_average, omp_environment, \
    run_measured

HERE = os.path.dirname(os.path.abspath(__file__))

CASES = {
    "fullcov2500": dict(epochs=2500, gaps=0.1, method="FullCov",
                        true_params="0.6,0.3"),
    "fast12000": dict(epochs=12000, gaps=0.4, method=None,
                      true_params="0.6,0.3"),
    "est7300": dict(epochs=7300, gaps=0.2, method=None, true_params=None),
}

SPIN = "while True:\n    pass\n"


def make_case(workdir, name):
    case = CASES[name]
    args = [sys.executable, os.path.join(HERE, "make_hourly_series.py"),
            "--epochs", str(case["epochs"]), "--gaps", str(case["gaps"]),
            "--sampling-hours", "24", "--outdir", workdir, "--name", name]
    if case["method"]:
        args += ["--method", case["method"]]
    if case["true_params"]:
        args += ["--true-params", case["true_params"]]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def start_busy(count):
    return [subprocess.Popen([sys.executable, "-c", SPIN],
                             stdin=subprocess.DEVNULL)
            for _ in range(count)]


def stop_busy(procs):
    for proc in procs:
        proc.kill()
    for proc in procs:
        proc.wait()


def result_lines(stdout):
    return [line for line in stdout.splitlines()
            if line.startswith("StepProbe ")]


class Cell:
    """The runs of one executable under one policy: times, whether one was
    stopped, and the StepProbe lines of those that were not."""

    def __init__(self):
        self.times = []
        self.stopped = False

    def text(self):
        return "%s%.2f" % (">" if self.stopped else "",
                           statistics.median(self.times))

    def median(self):
        return statistics.median(self.times)


def run_case(exes, workdir, name, busy, policies, repeats, timeout):
    """cells[exe][policy] and, per exe, whether all its runs agreed."""
    cells = {exe: {p: Cell() for p in policies} for exe in exes}
    results = {exe: set() for exe in exes}
    procs = start_busy(busy)
    try:
        for _ in range(repeats):
            for exe in exes:
                for policy in policies:
                    res = run_measured([exe, name + ".ctl"], workdir,
                                       omp_environment(None, policy),
                                       timeout)
                    cell = cells[exe][policy]
                    cell.times.append(res.wall)
                    if res.timed_out:
                        cell.stopped = True
                        continue
                    results[exe].add(tuple(result_lines(res.stdout)))
                    if res.returncode != 0:
                        sys.stderr.write("%s of %s under %s, %d busy: exit "
                                         "%s\n%s\n"
                                         % (name, exe, policy, busy,
                                            res.returncode,
                                            res.stderr[-500:]))
    finally:
        stop_busy(procs)
    return cells, {exe: len(r) <= 1 for exe, r in results.items()}


def ratio(a, b):
    return "%.2f" % (a / b)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("exe", help="the stepprobe executable")
    parser.add_argument("--baseline", help="an earlier stepprobe executable "
                        "to run in turn with it")
    parser.add_argument("--cases", default=",".join(CASES))
    parser.add_argument("--busy", default="0,4,8",
                        help="numbers of busy processes (default 0,4,8)")
    parser.add_argument("--wait-policy", default="unset,passive,active")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=600.0)
    parser.add_argument("--workdir", help="keep the series and outputs here")
    opts = parser.parse_args()
    cases = [c for c in opts.cases.split(",") if c]
    policies = [p for p in opts.wait_policy.split(",") if p]
    for case in cases:
        if case not in CASES:
            parser.error("unknown case %s" % case)
    for policy in policies:
        if policy not in WAIT_POLICIES:
            parser.error("unknown wait policy %s" % policy)
    loads = [int(b) for b in opts.busy.split(",") if b]
    exe = os.path.realpath(opts.exe)
    exes = [exe]
    if opts.baseline:
        exes.append(os.path.realpath(opts.baseline))

    with tempfile.TemporaryDirectory(prefix="busy_bench.") as tmp:
        workdir = os.path.abspath(opts.workdir) if opts.workdir else tmp
        os.makedirs(workdir, exist_ok=True)
        for case in cases:
            make_case(workdir, case)
        print("# Direct runs beside busy processes\n")
        print("- executable: %s" % exe)
        if opts.baseline:
            print("- baseline: %s" % exes[1])
        print("- started %s, load average %s, %d CPUs, OMP_NUM_THREADS %s"
              % (datetime.datetime.now().isoformat(timespec="seconds"),
                 load_average(), os.cpu_count(),
                 os.environ.get("OMP_NUM_THREADS", "unset")))
        print("- median of %d runs per cell, wall seconds, runs stopped "
              "after %g s\n" % (opts.repeats, opts.timeout))
        rows = []
        for case in cases:
            for busy in loads:
                cells, same = run_case(exes, workdir, case, busy, policies,
                                       opts.repeats, opts.timeout)
                rows.append((case, busy, cells, same))
                sys.stderr.write("%s, %d busy done\n" % (case, busy))
        for exe_now in exes:
            print("\n%s\n" % exe_now)
            head = " | ".join("%s (s)" % p for p in policies)
            print("| case | busy | %s | direct/passive | direct/best | "
                  "same result |" % head)
            print("|---|---|%s---|---|---|" % ("---|" * len(policies)))
            for case, busy, cells, same in rows:
                own = cells[exe_now]
                medians = {p: c.median() for p, c in own.items()}
                direct_passive = best = "-"
                if "unset" in medians and "passive" in medians:
                    direct_passive = ratio(medians["unset"],
                                           medians["passive"])
                others = [medians[p] for p in ("passive", "active")
                          if p in medians]
                if "unset" in medians and others:
                    best = ratio(medians["unset"], min(others))
                print("| %s | %d | %s | %s | %s | %s |"
                      % (case, busy,
                         " | ".join(own[p].text() for p in policies),
                         direct_passive, best,
                         "yes" if same[exe_now] else "NO"))
        if opts.baseline:
            print("\nNow against the baseline (median times of the same "
                  "run, baseline/now):\n")
            print("| case | busy | %s |" % " | ".join(policies))
            print("|---|---|%s" % ("---|" * len(policies)))
            for case, busy, cells, _ in rows:
                print("| %s | %d | %s |" % (case, busy, " | ".join(
                    ("%s%s" % (">" if cells[exes[1]][p].stopped else "",
                               ratio(cells[exes[1]][p].median(),
                                     cells[exe][p].median())))
                    for p in policies)))
        print("\nload average at the end %s" % load_average())
    return 0


if __name__ == "__main__":
    sys.exit(main())
