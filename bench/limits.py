"""The writer against the machine's limits, from one run of domain_bench
(and, where it was built and mpirun is found, of parallel_series_bench on 4
ranks): each encoding at 192^3 nodes (varied values) on 1, 2, 4 and 8
threads against the fair floor of its bytes (the same bytes, already made,
written in 64 KiB blocks to a new file made exclusively and renamed over the
old one), raw at 192^3 and 256^3 with its spread, and a series' step time at
its start and at its end. Every ratio is the median of 5 rounds in which the
writer and its floor alternate (BM_EncodingPairs); the worst is the round's
highest.

usage: python3 bench/limits.py BUILD/bench

BUILD/bench must hold domain_bench; parallel_series_bench beside it is run
as mpirun -np 4 when it is there. A missed target is reported, not failed:
on a shared machine a ratio moves with the load, so the exit status is 0
whenever the benchmark ran.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ENCODINGS = ["ascii", "base64", "raw", "zlib"]
MPIRUN = ["mpirun", "--allow-run-as-root", "--oversubscribe", "--bind-to", "none"]


def bench_rows(bench):
    """{(n, encoding, threads) or 'series': counters} of one run."""
    done = subprocess.run(
        [bench, "--benchmark_filter=BM_EncodingPairs|BM_SeriesSteps", "--benchmark_format=json"],
        check=True, capture_output=True, text=True)
    out = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("error_occurred"):
            print("%s: %s" % (b["name"], b.get("error_message", "failed")))
            continue
        if b["name"].startswith("BM_SeriesSteps"):
            out["series"] = b
            continue
        args = dict(part.split(":") for part in b["name"].split("/")[1:] if ":" in part)
        out[(int(args["n"]), ENCODINGS[int(args["encoding"])], int(args["threads"]))] = b
    return out


def parallel_series(exe):
    """The counters parallel_series_bench prints, or None where it cannot run."""
    if not os.path.exists(exe) or shutil.which("mpirun") is None:
        return None
    env = dict(os.environ, HWLOC_COMPONENTS="-gl")
    env.pop("DISPLAY", None)
    with tempfile.TemporaryDirectory() as tmp:
        done = subprocess.run(MPIRUN + ["-np", "4", exe, os.path.join(tmp, "series"), "300", "32", "30"],
                              capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        print("parallel_series_bench failed: " + done.stderr.strip())
        return None
    return {k: float(v) for k, v in re.findall(r"(\w+)=([0-9.]+)", done.stdout)}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = os.path.abspath(sys.argv[1])
    rows = bench_rows(os.path.join(folder, "domain_bench"))
    par = parallel_series(os.path.join(folder, "domain_parallel_series_bench"))

    print("Each encoding against the fair floor of its bytes, 192^3 varied values,")
    print("medians of 5 alternating rounds (worst round); times in ms")
    print("%-7s %7s %9s %9s %7s %7s" % ("coding", "threads", "write", "floor", "ratio", "worst"))
    for e in ENCODINGS:
        for t in (1, 2, 4, 8):
            b = rows.get((192, e, t))
            if b is None:
                continue
            print("%-7s %7d %9.1f %9.1f %7.2f %7.2f" % (e, t, b["write_ms"], b["floor_ms"],
                                                       b["ratio_floor"], b["worst_floor"]))
    for n in (192, 256):
        b = rows.get((n, "raw", 1))
        if b is not None:
            print("raw %d^3: write %.0f ms (%.0f-%.0f), floor %.0f ms (%.0f-%.0f), ratio %.2f (worst %.2f)"
                  % (n, b["write_ms"], b["write_least"], b["write_most"], b["floor_ms"],
                     b["floor_least"], b["floor_most"], b["ratio_floor"], b["worst_floor"]))
    z8 = rows.get((192, "zlib", 8))
    if z8 is not None:
        print("zlib 8 threads: %.0f ms; raw floor %.0f ms; compression on one thread %.0f ms;"
              " limit (compression / 8 + raw floor) %.0f ms"
              % (z8["write_ms"], z8["rawfloor_ms"], z8["compress_ms"], z8["limit_ms"]))
    s = rows.get("series")
    if s is not None:
        print("TimeSeries 16^3: %.3f ms a step over steps 1-100, %.3f over 1901-2000"
              % (s["first_ms"], s["last_ms"]))
    if par is not None:
        print("ParallelTimeSeries on 4 ranks, 32^3: %.3f ms a step over steps 1-30, %.3f over 271-300"
              % (par["first_ms"], par["last_ms"]))

    targets = []

    def ratio(key, counter="ratio_floor"):
        b = rows.get(key)
        return None if b is None else b[counter]

    targets.append(("raw, 1 thread / floor", ratio((192, "raw", 1)), 1.10))
    targets.append(("raw, 1 thread, worst round / floor",
                    ratio((192, "raw", 1), "worst_floor"), 1.5))
    targets.append(("base64, 8 threads / floor", ratio((192, "base64", 8)), 1.10))
    b2, b8 = ratio((192, "base64", 2)), ratio((192, "base64", 8))
    targets.append(("base64, 8 threads / (2 threads), of their floors",
                    None if b2 is None or b8 is None else b8 / b2, 1.0))
    targets.append(("ascii, 8 threads / floor", ratio((192, "ascii", 8)), 1.10))
    targets.append(("zlib, 8 threads / raw bytes' floor",
                    ratio((192, "zlib", 8), "ratio_rawfloor"), 1.8))
    targets.append(("zlib, 8 threads / (compression / 8 + raw floor)",
                    ratio((192, "zlib", 8), "ratio_limit"), 1.3))
    targets.append(("series, steps 1901-2000 / steps 1-100",
                    None if s is None else s["ratio_growth"], 1.3))
    targets.append(("parallel series, steps 271-300 / steps 1-30",
                    None if par is None else par["ratio_growth"], 1.3))
    print()
    print("%-50s %6s  %s" % ("target", "value", "aim"))
    for name, value, aim in targets:
        if value is None:
            print("%-50s %6s  at most %.2f  (not measured)" % (name, "-", aim))
            continue
        print("%-50s %6.2f  at most %.2f  %s" % (name, value, aim, "met" if value <= aim else "MISSED"))


if __name__ == "__main__":
    main()
