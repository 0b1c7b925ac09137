#!/usr/bin/python3
"""Times one likelihood evaluation with both methods and the per-epoch
offset search, for daily series of 2000, 7300 and 20000 epochs with 0 %,
5 % and 20 % gaps, and prints a Markdown table.

    run_likelihood_bench.py BENCH_EXE [--threads N] [--repeats R]
                            [--sizes 2000,7300,20000] [--gaps 0,0.05,0.2]
                            [--no-search] [--no-fullcov]
                            [--skip-search 20000:0.2,...]

BENCH_EXE is the likelihood_bench executable (build with
-DBUILD_BENCHMARKS=ON). Each configuration runs in a fresh process in a
temporary directory. Not a test: the numbers depend on the machine.
"""
import argparse
import os
import subprocess
import tempfile
import time


def run(exe, method, m, gaps, repeats, search, threads):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    args = [exe, method, str(m), str(gaps), str(repeats)]
    if search:
        args.append("search")
    with tempfile.TemporaryDirectory() as cwd:
        proc = subprocess.run(args, cwd=cwd, env=env, capture_output=True,
                              text=True, stdin=subprocess.DEVNULL)
    if proc.returncode != 0:
        raise RuntimeError("%s failed:\n%s" % (" ".join(args),
                                               proc.stderr[-2000:]))
    words = proc.stdout.strip().splitlines()[-1].split()
    return {"N": int(words[4]), "P": int(words[5]),
            "eval": float(words[6]), "search": float(words[7])}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--sizes", default="2000,7300,20000")
    parser.add_argument("--gaps", default="0,0.05,0.2")
    parser.add_argument("--no-search", action="store_true")
    parser.add_argument("--no-fullcov", action="store_true")
    parser.add_argument("--skip-search", default="",
                        help="m:gaps pairs whose search is not timed")
    opts = parser.parse_args()

    print("| m | gaps | N | P | FullCov eval (s) | AmmarGrag eval (s) "
          "| speed-up | search (s) | search per epoch (ms) |")
    print("|---|---|---|---|---|---|---|---|---|")
    skip = {(int(p.split(":")[0]), float(p.split(":")[1]))
            for p in opts.skip_search.split(",") if p}
    for m in map(int, opts.sizes.split(",")):
        for gaps in map(float, opts.gaps.split(",")):
            search = not opts.no_search and (m, gaps) not in skip
            fast = run(opts.exe, "AmmarGrag", m, gaps, opts.repeats,
                       search, opts.threads)
            full = None
            if not opts.no_fullcov:
                full = run(opts.exe, "FullCov", m, gaps,
                           max(1, opts.repeats // 2), False, opts.threads)
            full_text = "%.4g" % full["eval"] if full else "-"
            ratio = "%.0fx" % (full["eval"] / fast["eval"]) if full else "-"
            if not search:
                search_text = per_epoch = "-"
            else:
                search_text = "%.4g" % fast["search"]
                per_epoch = "%.3g" % (1e3 * fast["search"] / (m - 1))
            print("| %d | %.0f %% | %d | %d | %s | %.4g | %s | %s | %s |"
                  % (m, 100 * gaps, fast["N"], fast["P"], full_text,
                     fast["eval"], ratio, search_text, per_epoch),
                  flush=True)


if __name__ == "__main__":
    start = time.time()
    main()
    print("\n(total %.0f s)" % (time.time() - start))
