"""The table users choose an encoding from: each encoding, and each level
of the compressed ones, on the same world (N^3 nodes, varied values, the
four arrays of the program's file): the write's time on 1 thread and on
THREADS, the file's size, and VTK's vtkXMLImageDataReader's time to read it,
each the median of REPETITIONS runs. The write's time is domain_write_world's
own (the world's making left out), the file a new one on the folder given.

usage: /usr/bin/python3 bench/encoding_table.py BUILD/bench [N [THREADS [REPETITIONS [FOLDER]]]]

Defaults: N 64, THREADS 8, REPETITIONS 3, FOLDER a temporary one. Prints a
Markdown table. Needs VTK's Python modules (Debian's python3-paraview).
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

from vtkmodules.vtkIOXML import vtkXMLImageDataReader

ROWS = [("ascii", 0), ("base64", 0), ("raw", 0)] + [
    (e, level) for e in ("lz4", "zlib", "lzma") for level in range(0, 10)]
DEFAULTS = {"zlib": 6, "lz4": 5, "lzma": 5}


def write_ms(exe, n, encoding, path, threads, level):
    done = subprocess.run([exe, str(n), "1", encoding, path, str(threads), str(level)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        return None
    return float(re.search(r"write_ms=([0-9.e+-]+)", done.stderr).group(1))


def read_ms(path, n):
    start = time.perf_counter()
    reader = vtkXMLImageDataReader()
    reader.SetFileName(path)
    reader.Update()
    took = (time.perf_counter() - start) * 1000
    if reader.GetErrorCode() != 0 or reader.GetOutput().GetNumberOfPoints() != n ** 3:
        sys.exit("VTK could not read " + path)
    return took


def main():
    if not 2 <= len(sys.argv) <= 6:
        sys.exit(__doc__)
    exe = os.path.join(os.path.abspath(sys.argv[1]), "domain_write_world")
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    threads = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    reps = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    with tempfile.TemporaryDirectory(dir=sys.argv[5] if len(sys.argv) > 5 else None) as tmp:
        path = os.path.join(tmp, "world.vti")
        print("%d^3 nodes, varied values, 4 arrays (%d MB of doubles); medians of %d runs"
              % (n, n ** 3 * 6 * 8 // 10 ** 6, reps))
        print()
        print("| encoding | level | write, 1 thread (ms) | write, %d threads (ms) | size (MB) "
              "| of raw | VTK read (ms) |" % threads)
        print("|---|---|---|---|---|---|---|")
        raw_size = None
        for encoding, level in ROWS:
            if level == 0 and encoding in DEFAULTS:
                continue  # level 0 is the default level's row
            one = [write_ms(exe, n, encoding, path, 1, level) for _ in range(reps)]
            if None in one:
                print("| %s | %s | not built | | | | |" % (encoding, level or "-"))
                continue
            many = [write_ms(exe, n, encoding, path, threads, level) for _ in range(reps)]
            size = os.path.getsize(path)
            if encoding == "raw":
                raw_size = size
            reads = [read_ms(path, n) for _ in range(reps)]
            shown = "-" if encoding not in DEFAULTS else (
                "%d (default)" % level if level == DEFAULTS[encoding] else str(level))
            print("| %s | %s | %.0f | %.0f | %.1f | %s | %.0f |" % (
                encoding, shown, statistics.median(one), statistics.median(many), size / 1e6,
                "%.2f" % (size / raw_size) if raw_size else "-", statistics.median(reads)))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
