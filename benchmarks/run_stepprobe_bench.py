#!/usr/bin/python3
"""Times whole stepprobe runs on the synthetic hourly series of
make_hourly_series.py (five years, 43830 epochs, 10 % gaps, White +
Powerlaw, trend, annual and semi-annual signals, offsets estimated, one
listed offset and one unlisted step) and prints a Markdown table: wall time,
the two computing times that stepprobe prints (estimation, search), the
peak resident set of the process, and whether the search found the step.

    run_stepprobe_bench.py STEPPROBE_EXE [--wait-policy passive,unset,active]
        [--threads 8] [--repeats 1] [--epochs 43830] [--gaps 0.1]
        [--seed N] [--timeout S] [--tolerance-hours 24] [--workdir DIR]

--wait-policy lists the OpenMP wait policies to run under: "passive" and
"active" set OMP_WAIT_POLICY, "unset" removes it from the environment (a
direct run as a user would start it). Every policy runs REPEATS times, the
policies taking turns. The peak resident set is taken from wait4 for each
run alone. The series is written to a temporary directory, or to WORKDIR,
which is kept. A shorter series (--epochs) checks the tooling quickly.

Exit status 1 when a run fails, is stopped by --timeout, or reports an epoch
further than --tolerance-hours from the step. Not a test: the times depend
on the machine and its load.
"""
import argparse
import datetime
import json
import os
import re
import subprocess
import sys
import tempfile

from bench_process import WAIT_POLICIES, load_average, omp_environment, \
    run_measured

HERE = os.path.dirname(os.path.abspath(__file__))
NAME = "hourly5y"

# Targets of the 5-year hourly run (8 threads).
TARGET_SECONDS = 300.0
TARGET_MB = 1024.0


def make_series(workdir, opts):
    subprocess.run([sys.executable, os.path.join(HERE,
                                                 "make_hourly_series.py"),
                    "--epochs", str(opts.epochs), "--gaps", str(opts.gaps),
                    "--seed", str(opts.seed), "--outdir", workdir,
                    "--name", NAME], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(workdir, NAME + ".truth.json")) as fp:
        return json.load(fp)


def console_values(stdout):
    """Computing times (estimation, search), the epoch found and the thread
    count from the console of stepprobe (None where absent)."""
    times = [float(v) for v in
             re.findall(r"^Total computing time: *(\S+) sec", stdout, re.M)]
    mjd = re.findall(r"^StepProbe MJD *=(\S+)", stdout, re.M)
    threads = re.findall(r"^Number of CPU's used \(threads\) = (\d+)",
                         stdout, re.M)
    simplex = re.findall(r"^ *Number of iterations = *(\d+)", stdout, re.M)
    return {"estimation": times[0] if len(times) > 1 else None,
            "search": times[-1] if times else None,
            "mjd": float(mjd[-1]) if mjd else None,
            "threads": int(threads[-1]) if threads else None,
            "simplex": sum(int(n) for n in simplex) if simplex else None}


def one_run(exe, workdir, threads, policy, timeout, truth, tolerance):
    env = omp_environment(threads, policy)
    res = run_measured([exe, NAME + ".ctl"], workdir, env, timeout)
    values = console_values(res.stdout)
    row = dict(values, wall=res.wall, rss=res.peak_rss_MB, policy=policy,
               status="ok")
    if res.timed_out:
        row["status"] = "stopped after %g s" % timeout
    elif res.returncode != 0:
        row["status"] = "failed (exit status %d)" % res.returncode
        sys.stderr.write("stepprobe failed under %s:\n%s\n"
                         % (policy, res.stderr[-2000:]))
    elif values["mjd"] is None:
        row["status"] = "no epoch reported"
    else:
        off_hours = 24.0 * (values["mjd"] - truth["step_mjd"])
        row["off_hours"] = off_hours
        if abs(off_hours) > tolerance:
            row["status"] = "step NOT found"
    return row


def fmt(value, digits=4):
    return "-" if value is None else "%.*g" % (digits, value)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("exe", help="the stepprobe executable")
    parser.add_argument("--wait-policy", default="passive",
                        help="comma-separated list of unset, passive, "
                        "active (default passive)")
    parser.add_argument("--threads", type=int, default=8,
                        help="OMP_NUM_THREADS (default 8)")
    parser.add_argument("--repeats", type=int, default=1)
    parser.add_argument("--epochs", type=int, default=43830)
    parser.add_argument("--gaps", type=float, default=0.1)
    parser.add_argument("--seed", type=int, default=20240611)
    parser.add_argument("--timeout", type=float, default=None,
                        help="seconds after which a run is stopped")
    parser.add_argument("--tolerance-hours", type=float, default=24.0,
                        help="largest distance of the epoch found from the "
                        "step (default 24 h)")
    parser.add_argument("--workdir", help="write the series and the output "
                        "files here and keep them")
    opts = parser.parse_args()
    policies = [p for p in opts.wait_policy.split(",") if p]
    for policy in policies:
        if policy not in WAIT_POLICIES:
            parser.error("unknown wait policy %s" % policy)
    if not os.access(opts.exe, os.X_OK):
        parser.error("%s is not an executable" % opts.exe)
    exe = os.path.realpath(opts.exe)

    with tempfile.TemporaryDirectory(prefix="stepprobe_bench.") as tmp:
        workdir = os.path.abspath(opts.workdir) if opts.workdir else tmp
        os.makedirs(workdir, exist_ok=True)
        truth = make_series(workdir, opts)
        print("# Whole stepprobe run, hourly series\n")
        print("- executable: %s" % exe)
        print("- started %s, load average %s, %d CPUs"
              % (datetime.datetime.now().isoformat(timespec="seconds"),
                 load_average(), os.cpu_count()))
        print("- series: %d hourly epochs, %d missing (seed %d), unlisted "
              "step of %g mm at MJD %.6f; OMP_NUM_THREADS=%d"
              % (truth["epochs"], truth["missing"], truth["seed"],
                 truth["step_mm"], truth["step_mjd"], opts.threads))
        print("- OMP_WAIT_POLICY per row: set by this script, or removed "
              "from the environment (unset)\n")
        print("| OMP_WAIT_POLICY | threads | wall (s) | estimation (s) "
              "| simplex evaluations | search (s) | peak RSS (MB) "
              "| epoch found (MJD) | off by (h) | result |")
        print("|---|---|---|---|---|---|---|---|---|---|", flush=True)
        rows = []
        for _ in range(opts.repeats):
            for policy in policies:
                row = one_run(exe, workdir, opts.threads, policy,
                              opts.timeout, truth, opts.tolerance_hours)
                rows.append(row)
                print("| %s | %s | %.1f | %s | %s | %s | %.0f | %s | %s | %s |"
                      % (policy, fmt(row["threads"]), row["wall"],
                         fmt(row["estimation"]), fmt(row["simplex"]),
                         fmt(row["search"]),
                         row["rss"],
                         "-" if row["mjd"] is None else "%.5f" % row["mjd"],
                         "%.0f" % row["off_hours"] if "off_hours" in row
                         else "-", row["status"]), flush=True)
    print("\nestimation and search: the \"Total computing time\" lines of "
          "stepprobe (whole seconds); simplex evaluations: its \"Number of "
          "iterations\" (likelihood evaluations of the simplex).")
    if opts.epochs == 43830 and opts.threads == 8:
        ok = [r for r in rows if r["status"] == "ok"]
        if ok:
            wall = max(r["wall"] for r in ok)
            rss = max(r["rss"] for r in ok)
            print("Targets: under %.0f s: %s (slowest %.1f s); under %.0f "
                  "MB: %s (largest %.0f MB)"
                  % (TARGET_SECONDS, "met" if wall < TARGET_SECONDS
                     else "NOT met", wall, TARGET_MB,
                     "met" if rss < TARGET_MB else "NOT met", rss))
    print("load average at the end %s" % load_average())
    return 0 if all(r["status"] == "ok" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
