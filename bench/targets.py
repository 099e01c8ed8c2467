"""The writer's speed targets at 128^3 nodes, from one run of domain_bench:
each line gives the benchmark's median ratio, the target and whether it was
met. Ratios are of times measured side by side in the same iterations
(BM_SideBySide, BM_EncodingSideBySide), against the fair floor: the same
bytes, already made, written to a new file made exclusively beside the old
one and renamed over it.

usage: python3 bench/targets.py BUILD/bench/domain_bench [REPETITIONS]

A missed target is reported, not failed: on a shared machine a ratio moves
with the load, so the exit status is 0 whenever the benchmark ran.
"""
import json
import os
import subprocess
import sys

N = 128
ENCODINGS = ["ascii", "base64", "raw", "zlib"]


def medians(bench, reps):
    """{run name: median counters} of the rows the targets need."""
    rows = ("BM_SideBySide/varied:[01]/n:%d/" % N
            + "|BM_EncodingSideBySide/varied:1/n:%d/" % N
            + "(encoding:2/threads:1|encoding:[01]/threads:4|encoding:3/threads:(1|8))/")
    done = subprocess.run(
        [bench, "--benchmark_filter=" + rows, "--benchmark_repetitions=%d" % reps,
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
        check=True, capture_output=True, text=True)
    out = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            out[b["run_name"].split("/min_time")[0]] = b
    return out


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    reps = int(sys.argv[2]) if len(sys.argv) == 3 else 3
    m = medians(os.path.abspath(sys.argv[1]), reps)

    def enc(e, t):
        return m["BM_EncodingSideBySide/varied:1/n:%d/encoding:%d/threads:%d"
                 % (N, ENCODINGS.index(e), t)]

    z1, z8 = enc("zlib", 1), enc("zlib", 8)
    rows = [
        ("raw, 1 thread / fair floor", enc("raw", 1)["ratio_floor"], 1.15, "at most"),
        ("ascii, 4 threads / fair floor", enc("ascii", 4)["ratio_floor"], 1.3, "at most"),
        ("base64, 4 threads / fair floor", enc("base64", 4)["ratio_floor"], 1.3, "at most"),
        ("zlib, 8 threads / fair floor of raw", z8["ratio_rawfloor"], 4.0, "at most"),
        ("zlib, 1 thread / 8 threads", z1["write_ms"] / z8["write_ms"], 4.0, "at least"),
        ("writeResults, program's fields / fair floor",
         m["BM_SideBySide/varied:0/n:%d" % N]["ratio_floor"], 1.6, "at most"),
        ("writeResults, varied values / fair floor",
         m["BM_SideBySide/varied:1/n:%d" % N]["ratio_floor"], 2.0, "at most"),
    ]
    print("%d^3 nodes, varied values unless said, medians of %d repetitions" % (N, reps))
    for name, value, target, sense in rows:
        met = value <= target if sense == "at most" else value >= target
        print("%-45s %6.2f  (target %s %.2f) %s" % (name, value, sense, target,
                                                    "met" if met else "MISSED"))
    print("zlib write: %.0f ms on 1 thread, %.0f ms on 8; raw fair floor %.0f ms"
          % (z1["write_ms"], z8["write_ms"], z8["rawfloor_ms"]))


if __name__ == "__main__":
    main()
