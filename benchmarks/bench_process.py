"""Runs one benchmark process and measures it: wall time, exit status and
the peak resident set size of that process alone (from wait4, so neither
earlier children nor the driver itself count), with an optional time limit
after which the process is killed.

Shared by run_likelihood_bench.py and run_stepprobe_bench.py.
"""
import os
import signal
import subprocess
import threading
import time

WAIT_POLICIES = ("unset", "passive", "active")


def omp_environment(threads, wait_policy):
    """The environment of a benchmark process: OMP_NUM_THREADS set to
    threads (left as it is for None), OMP_WAIT_POLICY set to passive or
    active, or removed for "unset" (then the OpenMP runtime's own default
    applies)."""
    if wait_policy not in WAIT_POLICIES:
        raise ValueError("wait policy must be one of %s" % (WAIT_POLICIES,))
    env = dict(os.environ)
    if threads is not None:
        env["OMP_NUM_THREADS"] = str(threads)
    env.pop("OMP_WAIT_POLICY", None)
    if wait_policy != "unset":
        env["OMP_WAIT_POLICY"] = wait_policy
    return env


class Result:
    """Outcome of one process: returncode (None when killed at the time
    limit), timed_out, wall seconds, peak_rss_MB, stdout and stderr text."""

    def __init__(self, returncode, timed_out, wall, peak_rss_MB, stdout,
                 stderr):
        self.returncode = returncode
        self.timed_out = timed_out
        self.wall = wall
        self.peak_rss_MB = peak_rss_MB
        self.stdout = stdout
        self.stderr = stderr


def run_measured(args, cwd, env, timeout=None):
    """Runs args in cwd with env; stdout and stderr go to files in cwd
    ("bench_stdout.txt", "bench_stderr.txt"). With timeout (seconds) the
    process is killed with SIGKILL when it runs longer."""
    out_name = os.path.join(cwd, "bench_stdout.txt")
    err_name = os.path.join(cwd, "bench_stderr.txt")
    with open(out_name, "w") as out, open(err_name, "w") as err:
        start = time.monotonic()
        proc = subprocess.Popen(args, cwd=cwd, env=env, stdout=out,
                                stderr=err, stdin=subprocess.DEVNULL)
        lock = threading.Lock()
        state = {"exited": False, "killed": False}

        def kill():
            # The process is not reaped before "exited" is set (waitid with
            # WNOWAIT below), so its id cannot have been reused here.
            with lock:
                if not state["exited"]:
                    os.kill(proc.pid, signal.SIGKILL)
                    state["killed"] = True

        timer = None
        if timeout is not None:
            timer = threading.Timer(timeout, kill)
            timer.daemon = True
            timer.start()
        os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
        wall = time.monotonic() - start
        with lock:
            state["exited"] = True
        if timer is not None:
            timer.cancel()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
    with open(out_name) as out, open(err_name) as err:
        stdout, stderr = out.read(), err.read()
    returncode = None if state["killed"] else proc.returncode
    # ru_maxrss is in kB on Linux
    return Result(returncode, state["killed"], wall, usage.ru_maxrss / 1024.0,
                  stdout, stderr)


def load_average():
    """The 1, 5 and 15 minute load averages as text."""
    return "%.2f %.2f %.2f" % os.getloadavg()
