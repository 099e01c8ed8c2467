"""The writer against the machine's limits, from one run of domain_bench
(and, where it was built and mpirun is found, of parallel_series_bench on 4
ranks): each encoding at 192^3 nodes (varied values) on 1, 2, 4 and 8
threads against the fair floor of its bytes (the same bytes, already made,
written in 64 KiB blocks to a new file made exclusively and renamed over the
old one), zlib at levels 1, 6 (its default) and 9, lzma at 96^3, raw at
192^3 and 256^3 with its spread, and a series' step time at its start and
at its end. Every ratio is the median of 5 rounds in which the writer and
its floor alternate (BM_EncodingPairs); the worst is the round's highest.

usage: python3 bench/limits.py BUILD/bench [THREADS]

THREADS (default 8) is the thread count the targets are read at; with
fewer than 8 only the rows of one thread and of THREADS are run, for a
machine (or a share of one) of that many cores.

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

ENCODINGS = ["ascii", "base64", "raw", "zlib", "lz4", "lzma"]
MPIRUN = ["mpirun", "--allow-run-as-root", "--oversubscribe", "--bind-to", "none"]


def bench_rows(bench, threads):
    """{(n, encoding, threads, level) or 'series': counters} of one run."""
    rows = "BM_EncodingPairs" if threads == 8 else "BM_EncodingPairs/.*/threads:(1|%d)/" % threads
    done = subprocess.run(
        [bench, "--benchmark_filter=%s|BM_SeriesSteps" % rows, "--benchmark_format=json"],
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
        out[(int(args["n"]), ENCODINGS[int(args["encoding"])], int(args["threads"]),
             int(args.get("level", 0)))] = b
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
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    folder = os.path.abspath(sys.argv[1])
    threads = int(sys.argv[2]) if len(sys.argv) == 3 else 8
    found = bench_rows(os.path.join(folder, "domain_bench"), threads)
    # Rows by (size, encoding, threads), default levels; the other levels by
    # their own four-part key.
    rows = {k[:3]: v for k, v in found.items() if k != "series" and k[3] == 0}
    rows["series"] = found.get("series")
    par = parallel_series(os.path.join(folder, "domain_parallel_series_bench"))

    print("Each encoding against the fair floor of its bytes, 192^3 varied values,")
    print("medians of 5 alternating rounds (worst round); times in ms")
    print("%-7s %5s %7s %9s %9s %7s %7s %9s %9s" % ("coding", "level", "threads", "write", "floor",
                                                    "ratio", "worst", "rawfloor", "limit"))
    for key in sorted((k for k in found if k != "series"), key=lambda k: (ENCODINGS.index(k[1]), k[3], k[0], k[2])):
        b = found[key]
        size, e, t, level = key
        extra = ""
        if "rawfloor_ms" in b:
            extra = " %9.1f %9s" % (b["rawfloor_ms"], "%.1f" % b["limit_ms"] if "limit_ms" in b else "-")
        print("%-7s %5s %7d %9.1f %9.1f %7.2f %7.2f%s   (%d^3)" % (
            e, level or "-", t, b["write_ms"], b["floor_ms"], b["ratio_floor"], b["worst_floor"],
            extra, size))
    for n in (192, 256):
        b = rows.get((n, "raw", 1))
        if b is not None:
            print("raw %d^3: write %.0f ms (%.0f-%.0f), floor %.0f ms (%.0f-%.0f), ratio %.2f (worst %.2f)"
                  % (n, b["write_ms"], b["write_least"], b["write_most"], b["floor_ms"],
                     b["floor_least"], b["floor_most"], b["ratio_floor"], b["worst_floor"]))
    for level in (1, 0, 9):
        z = found.get((192, "zlib", threads, level))
        if z is not None and "compress_ms" in z:
            print("zlib level %s, %d threads: %.0f ms; raw floor %.0f ms; compression on one thread"
                  " %.0f ms; limit (compression / %d + raw floor) %.0f ms"
                  % (level or "6", threads, z["write_ms"], z["rawfloor_ms"], z["compress_ms"], threads,
                     z["limit_ms"]))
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
    targets.append(("base64, %d threads / floor" % threads, ratio((192, "base64", threads)), 1.10))
    if threads == 8:
        b2, b8 = ratio((192, "base64", 2)), ratio((192, "base64", 8))
        targets.append(("base64, 8 threads / (2 threads), of their floors",
                        None if b2 is None or b8 is None else b8 / b2, 1.0))
    targets.append(("ascii, %d threads / floor" % threads, ratio((192, "ascii", threads)), 1.10))
    targets.append(("lz4, %d threads / raw bytes' floor" % threads,
                    ratio((192, "lz4", threads), "ratio_rawfloor"), 1.3))
    for level in (1, 0, 9):
        z = found.get((192, "zlib", threads, level))
        targets.append(("zlib level %s, %d threads / (compression / %d + raw floor)"
                        % (level or "6", threads, threads), None if z is None else z["ratio_limit"],
                        1.2))
    for level in (0, 1):
        one, many = found.get((96, "lzma", 1, level)), found.get((96, "lzma", threads, level))
        targets.append(("lzma level %s, 96^3: 1 thread / %d threads" % (level or "5", threads),
                        None if one is None or many is None else -one["write_ms"] / many["write_ms"],
                        -0.75 * threads))
    targets.append(("series, steps 1901-2000 / steps 1-100",
                    None if s is None else s["ratio_growth"], 1.3))
    targets.append(("parallel series, steps 271-300 / steps 1-30",
                    None if par is None else par["ratio_growth"], 1.3))
    print()
    print("%-50s %6s  %s" % ("target", "value", "aim"))
    # A speed-up's target is "at least": it is kept negated, so that every
    # target is met at or below its aim.
    for name, value, aim in targets:
        sense = "at least" if aim < 0 else "at most"
        if value is None:
            print("%-62s %6s  %s %.2f  (not measured)" % (name, "-", sense, abs(aim)))
            continue
        print("%-62s %6.2f  %s %.2f  %s" % (name, abs(value), sense, abs(aim),
                                             "met" if value <= aim else "MISSED"))


if __name__ == "__main__":
    main()
