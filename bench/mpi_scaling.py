"""Strong and weak scaling of domain-mpi: runs it under mpirun and prints
the times and speedups side by side.

usage: python3 bench/mpi_scaling.py [DOMAIN_MPI] [--repeat N] [--ranks 1,2,4,8]
       python3 bench/mpi_scaling.py [DOMAIN_MPI] --layouts SHARED_WRITE [--repeat N]
           [--ranks 1,2,4,8] [--nodes 320]

Strong scaling: one 256^3 World written by P ranks, in the ascii and raw
encodings (an encoding the build does not write is said so). Weak
scaling: 128^3 nodes a rank (the grid grows by 127 nodes along one axis
at each doubling, so that the blocks, which share their face nodes, keep
128^3 each), ascii. Every configuration runs N times (3 by default),
interleaved, in a fresh folder under the system's temporary folder; the
median wall time of mpirun counts, less the median of the same P writing
a 2^3 World (starting the ranks and MPI), which is shown apart.

--layouts: the two layouts side by side instead, one raw World of
NODES^3: domain-mpi writing pieces and an index against domain-mpi
--one-file (wall time less the floor, as above), and SHARED_WRITE
(bench/shared_write.cpp, the general writer) timing the write call alone,
pieces against one file, on the slowest rank; medians of N. Before each
run the page cache is written out (sync).
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

MPIRUN = ["mpirun", "--allow-run-as-root", "--oversubscribe", "--bind-to", "none"]


def run(exe, ranks, counts, encoding, folder, extra=()):
    """Seconds of one run, or None when domain-mpi said the data set was not written."""
    start = time.perf_counter()
    done = subprocess.run(MPIRUN + ["-np", str(ranks), exe] + [str(c) for c in counts]
                          + ["--encoding", encoding] + list(extra), cwd=folder,
                          stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    return seconds if done.returncode == 0 else None


def weak_counts(ranks):
    """128^3 nodes a block: 127 cells more along x, then y, then z, per doubling."""
    n = [128, 128, 128]
    axis = 0
    p = 1
    while p < ranks:
        n[axis] += 127 * (n[axis] // 127)
        axis = (axis + 1) % 3
        p *= 2
    return tuple(n)


def empty(folder):
    """Removes results/ and everything in it."""
    results = os.path.join(folder, "results")
    for root, dirs, files in os.walk(results, topdown=False):
        for f in files:
            os.remove(os.path.join(root, f))
        for d in dirs:
            os.rmdir(os.path.join(root, d))


def layouts(exe, shared_write, ranks, repeat, n):
    """Pieces against one file, raw, n^3 nodes: domain-mpi's whole run and the
    general writer's write call."""
    counts = (n, n, n)
    configs = [(kind, p) for p in ranks for kind in ("pieces", "oneFile", "floor")]
    times = {c: [] for c in configs}
    written = {p: {"pieces": [], "oneFile": []} for p in ranks}
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(repeat):
            for kind, p in configs:
                empty(folder)
                # What earlier runs left in the page cache is written out
                # first, so that no run pays for another's.
                os.sync()
                extra = ["--one-file"] if kind == "oneFile" else []
                times[(kind, p)].append(run(exe, p, (2, 2, 2) if kind == "floor" else counts,
                                            "raw", folder, extra))
        empty(folder)
        for p in ranks:
            done = subprocess.run(MPIRUN + ["-np", str(p), shared_write] + [str(n)] * 3
                                  + [str(repeat), folder], stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True)
            for line in done.stdout.splitlines():
                kind, *values = line.split()
                written[p][kind] = [float(v) for v in values]
            for f in os.listdir(folder):
                path = os.path.join(folder, f)
                if os.path.isdir(path):
                    for g in os.listdir(path):
                        os.remove(os.path.join(path, g))
                    os.rmdir(path)
                else:
                    os.remove(path)

    def median(values):
        return None if not values or None in values else statistics.median(values)

    print("%d^3 raw, median of %d; domain-mpi: wall s less the start-up floor; "
          "writer: the write call, slowest rank" % (n, repeat))
    print("%3s %9s %9s %6s %8s %8s %9s %9s %6s %8s %8s" % (
        "P", "mpi pcs", "mpi one", "1/pcs", "pcs x", "one x", "wr pcs", "wr one", "1/pcs",
        "pcs x", "one x"))
    base = {}
    for p in ranks:
        floor = median(times[("floor", p)])
        row = []
        for kind in ("pieces", "oneFile"):
            t = median(times[(kind, p)])
            row.append(None if t is None or floor is None else t - floor)
        row += [median(written[p]["pieces"]), median(written[p]["oneFile"])]
        if not base:
            base = dict(enumerate(row))
        if None in row or None in base.values():
            print("%3d  not written" % p)
            continue
        print("%3d %9.3f %9.3f %6.2f %8.2f %8.2f %9.3f %9.3f %6.2f %8.2f %8.2f" % (
            p, row[0], row[1], row[1] / row[0], base[0] / row[0], base[1] / row[1],
            row[2], row[3], row[3] / row[2], base[2] / row[2], base[3] / row[3]))
    print("1/pcs: one file's time over the pieces'; x: speedup over P = %d" % ranks[0])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe", nargs="?", default="build-release/domain-mpi")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--ranks", default="1,2,4,8")
    ap.add_argument("--layouts", metavar="SHARED_WRITE")
    ap.add_argument("--nodes", type=int, default=320)
    args = ap.parse_args()
    exe = os.path.abspath(args.exe)
    ranks = [int(p) for p in args.ranks.split(",")]
    if args.layouts:
        layouts(exe, os.path.abspath(args.layouts), ranks, args.repeat, args.nodes)
        return
    configs = [("strong", "ascii", p, (256, 256, 256)) for p in ranks]
    configs += [("strong", "raw", p, (256, 256, 256)) for p in ranks]
    configs += [("weak", "ascii", p, weak_counts(p)) for p in ranks]
    configs += [("floor", "ascii", p, (2, 2, 2)) for p in ranks]
    times = {c: [] for c in configs}
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(args.repeat):
            for c in configs:
                # A fresh data set each time: the previous files go first.
                for f in os.listdir(os.path.join(folder, "results")) if os.path.isdir(
                        os.path.join(folder, "results")) else []:
                    os.remove(os.path.join(folder, "results", f))
                times[c].append(run(exe, c[2], c[3], c[1], folder))

    def median(c):
        t = times[c]
        return None if None in t else statistics.median(t)

    floor = {p: median(("floor", "ascii", p, (2, 2, 2))) for p in ranks}
    print("start-up floor (mpirun, P ranks writing 2^3 nodes), median s: "
          + ", ".join("P=%d %.3f" % (p, floor[p]) for p in ranks))
    for kind, encoding in (("strong", "ascii"), ("strong", "raw"), ("weak", "ascii")):
        rows = [c for c in configs if c[0] == kind and c[1] == encoding]
        base = median(rows[0])
        print("\n%s scaling, %s%s" % (kind, encoding,
              "" if kind == "strong" else " (128^3 nodes a rank)"))
        print("%3s  %-13s %9s %9s %9s  %s" % ("P", "grid", "total s", "less s-u", "speedup",
                                             "efficiency" if kind == "weak" else ""))
        for c in rows:
            t = median(c)
            if t is None or base is None:
                print("%3d  %-13s not written by this build" % (c[2], "x".join(map(str, c[3]))))
                continue
            net, base_net = t - floor[c[2]], base - floor[rows[0][2]]
            ratio = base_net / net
            if kind == "strong":
                print("%3d  %-13s %9.3f %9.3f %9.2f" % (c[2], "x".join(map(str, c[3])), t, net,
                                                          ratio))
            else:
                # Weak: the work grows with P, so the ideal is the same time.
                print("%3d  %-13s %9.3f %9.3f %9.2f  %.2f" % (
                    c[2], "x".join(map(str, c[3])), t, net, ratio * c[2], ratio))


if __name__ == "__main__":
    main()
