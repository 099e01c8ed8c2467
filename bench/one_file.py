"""The one-file writer (writeSharedImageFile) against its floor and against
the pieces layout (writeParallelImageFile), at P = 1, 2, 4 and 8, in every
encoding: runs bench/one_file_write.cpp under mpirun in a fresh folder per
P and prints the table of docs/benchmark.md.

usage: python3 bench/one_file.py ONE_FILE_WRITE [--nodes 160] [--repeat 5]
           [--ranks 1,2,4,8] [--encodings ascii,base64,raw,zlib] [--folder DIR]

Each write is timed on the slowest rank from a barrier to its end, after the
page cache was written out; the layouts alternate within each round, and
the medians of REPEAT rounds count. The floor is the raw one file's bytes
written by the same ranks into one new file, each its contiguous share in
1 MiB pwrite calls, then renamed.
"""
import argparse
import os
import statistics
import subprocess
import tempfile

# Ranks that wait in MPI yield the core: with more ranks than cores (as on a
# machine of 2 cores at P = 4 and 8), busy-waiting ranks would take the
# writers' time, the more so for a writer with more collectives.
MPIRUN = ["mpirun", "--allow-run-as-root", "--oversubscribe", "--bind-to", "none",
          "--mca", "mpi_yield_when_idle", "1"]


def measure(exe, ranks, nodes, repeat, encodings, parent):
    """{(layout, encoding): (bytes, median seconds)} of one run on `ranks` ranks."""
    with tempfile.TemporaryDirectory(dir=parent) as folder:
        done = subprocess.run(MPIRUN + ["-np", str(ranks), exe, str(nodes), str(repeat), folder]
                              + encodings, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, check=True)
    seen = {}
    for line in done.stdout.splitlines():
        layout, encoding, size, *times = line.split()
        seen[(layout, encoding)] = (int(size), statistics.median(float(t) for t in times))
    return seen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--nodes", type=int, default=160)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--ranks", default="1,2,4,8")
    parser.add_argument("--encodings", default="ascii,base64,raw,zlib")
    parser.add_argument("--folder", default=None)
    args = parser.parse_args()
    encodings = args.encodings.split(",")
    ranks = [int(r) for r in args.ranks.split(",")]
    results = {p: measure(os.path.abspath(args.exe), p, args.nodes, args.repeat, encodings,
                          args.folder) for p in ranks}
    print("%d^3 nodes, a float64 and a 3-component float32 point array; medians of %d"
          % (args.nodes, args.repeat))
    print()
    print("| P | encoding | one file (MB) | pieces (MB) | pieces (s) | one file (s) | one / pieces "
          "| floor (s) | one / floor | one file: speedup over P = 1 |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for encoding in encodings:
        first = results[ranks[0]][("oneFile", encoding)][1]
        for p in ranks:
            r = results[p]
            one_bytes, one = r[("oneFile", encoding)]
            pieces_bytes, pieces = r[("pieces", encoding)]
            floor = r.get(("floor", encoding))
            print("| %d | %s | %.1f | %.1f | %.3f | %.3f | %.2f | %s | %s | %.2f |"
                  % (p, encoding, one_bytes / 1e6, pieces_bytes / 1e6, pieces, one, one / pieces,
                     "%.3f" % floor[1] if floor else "", "%.2f" % (one / floor[1]) if floor else "",
                     first / one))


if __name__ == "__main__":
    main()
