"""Strong and weak scaling of domain-mpi: runs it under mpirun and prints
the times and speedups side by side.

usage: python3 bench/mpi_scaling.py [DOMAIN_MPI] [--repeat N] [--ranks 1,2,4,8]

Strong scaling: one 256^3 World written by P ranks, in the ascii and raw
encodings (an encoding the build does not write is said so). Weak
scaling: 128^3 nodes a rank (the grid grows by 127 nodes along one axis
at each doubling, so that the blocks, which share their face nodes, keep
128^3 each), ascii. Every configuration runs N times (3 by default),
interleaved, in a fresh folder under the system's temporary folder; the
median wall time of mpirun counts, less the median of the same P writing
a 2^3 World (starting the ranks and MPI), which is shown apart.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

MPIRUN = ["mpirun", "--allow-run-as-root", "--oversubscribe", "--bind-to", "none"]


def run(exe, ranks, counts, encoding, folder):
    """Seconds of one run, or None when domain-mpi said the data set was not written."""
    start = time.perf_counter()
    done = subprocess.run(MPIRUN + ["-np", str(ranks), exe] + [str(c) for c in counts]
                          + ["--encoding", encoding], cwd=folder, stdin=subprocess.DEVNULL,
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe", nargs="?", default="build-release/domain-mpi")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--ranks", default="1,2,4,8")
    args = ap.parse_args()
    exe = os.path.abspath(args.exe)
    ranks = [int(p) for p in args.ranks.split(",")]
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
