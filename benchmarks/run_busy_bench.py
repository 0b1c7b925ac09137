#!/usr/bin/python3
"""Times whole stepprobe runs on an idle machine and beside busy processes,
under each OpenMP wait policy, and prints Markdown tables of the medians and
of the ratios that the speed targets name.

    run_busy_bench.py STEPPROBE_EXE [--cases fullcov2500,fast12000,est7300]
        [--busy 0,4,8] [--wait-policy unset,passive,active] [--repeats 3]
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

For every case and load the runs of the policies take turns, REPEATS times;
the table gives the median wall time of each policy, direct/passive and
direct/min(passive, active), and whether the console of every run ends with
the same StepProbe lines. A run that exceeds --timeout is stopped and
counted as that many seconds (marked ">").

Not a test: the times depend on the machine and its load.
"""
import argparse
import datetime
import os
import statistics
import subprocess
import sys
import tempfile

from bench_process import WAIT_POLICIES, load_average, run_measured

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


def environment(policy):
    env = dict(os.environ)
    env.pop("OMP_WAIT_POLICY", None)
    if policy != "unset":
        env["OMP_WAIT_POLICY"] = policy
    return env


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


def run_case(exe, workdir, name, busy, policies, repeats, timeout):
    times = {policy: [] for policy in policies}
    stopped = {policy: False for policy in policies}
    results = set()
    procs = start_busy(busy)
    try:
        for _ in range(repeats):
            for policy in policies:
                res = run_measured([exe, name + ".ctl"], workdir,
                                   environment(policy), timeout)
                times[policy].append(res.wall)
                if res.timed_out:
                    stopped[policy] = True
                else:
                    results.add(tuple(result_lines(res.stdout)))
                    if res.returncode != 0:
                        sys.stderr.write("%s under %s, %d busy: exit %s\n%s\n"
                                         % (name, policy, busy,
                                            res.returncode,
                                            res.stderr[-500:]))
    finally:
        stop_busy(procs)
    medians = {p: statistics.median(t) for p, t in times.items()}
    return medians, stopped, len(results) == 1


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("exe", help="the stepprobe executable")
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

    with tempfile.TemporaryDirectory(prefix="busy_bench.") as tmp:
        workdir = os.path.abspath(opts.workdir) if opts.workdir else tmp
        os.makedirs(workdir, exist_ok=True)
        for case in cases:
            make_case(workdir, case)
        print("# Direct runs beside busy processes\n")
        print("- executable: %s" % exe)
        print("- started %s, load average %s, %d CPUs, OMP_NUM_THREADS %s"
              % (datetime.datetime.now().isoformat(timespec="seconds"),
                 load_average(), os.cpu_count(),
                 os.environ.get("OMP_NUM_THREADS", "unset")))
        print("- median of %d runs per cell, wall seconds\n" % opts.repeats)
        head = " | ".join("%s (s)" % p for p in policies)
        print("| case | busy | %s | direct/passive | direct/best | "
              "same result |" % head)
        print("|---|---|%s---|---|---|" % ("---|" * len(policies)))
        for case in cases:
            for busy in loads:
                medians, stopped, same = run_case(
                    exe, workdir, case, busy, policies, opts.repeats,
                    opts.timeout)
                cells = " | ".join(
                    "%s%.2f" % (">" if stopped[p] else "", medians[p])
                    for p in policies)
                ratio = best = "-"
                if "unset" in medians and "passive" in medians:
                    ratio = "%.2f" % (medians["unset"] / medians["passive"])
                others = [medians[p] for p in ("passive", "active")
                          if p in medians]
                if "unset" in medians and others:
                    best = "%.2f" % (medians["unset"] / min(others))
                print("| %s | %d | %s | %s | %s | %s |"
                      % (case, busy, cells, ratio, best,
                         "yes" if same else "NO"), flush=True)
        print("\nload average at the end %s" % load_average())
    return 0


if __name__ == "__main__":
    sys.exit(main())
