"""The encodings side by side at 128^3 nodes, on the driver's fields and on
varied values, in one run: the writer's time on one thread over its fair
floor (its bytes, already made, written to a new file made exclusively and
renamed over the old one) and the file's size (from domain_bench's
BM_EncodingSideBySide), VTK's
vtkXMLImageDataReader's time on each file against the ascii file's, and
VTK's own vtkXMLImageDataWriter on the same data in the same encoding.

usage: /usr/bin/python3 bench/compare_encodings.py BUILD/bench [REPETITIONS]

BUILD/bench must hold domain_bench and domain_write_world. Needs VTK's
Python modules (Debian's python3-paraview or python3-vtk9). Prints medians
and their ratios and which targets were missed; a miss is a measurement on a
shared machine, not a failure, so the exit status is 0 whenever the run
completed.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

from vtkmodules.vtkIOXML import vtkXMLImageDataReader, vtkXMLImageDataWriter

N = 128
ENCODINGS = ["ascii", "base64", "raw", "zlib"]


def side_by_side(bench, reps):
    """{(varied, encoding): median counters} of BM_EncodingSideBySide."""
    done = subprocess.run(
        [bench, "--benchmark_filter=BM_EncodingSideBySide/.*/threads:1/",
         "--benchmark_repetitions=%d" % reps,
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
        check=True, capture_output=True, text=True)
    out = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        args = dict(part.split(":") for part in b["run_name"].split("/")[1:])
        out[(int(args["varied"]), ENCODINGS[int(args["encoding"])])] = b
    return out


def median_time(action, reps):
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def read(path):
    reader = vtkXMLImageDataReader()
    reader.SetFileName(path)
    reader.Update()
    if reader.GetErrorCode() != 0 or reader.GetOutput().GetNumberOfPoints() != N ** 3:
        sys.exit("VTK could not read " + path)
    return reader.GetOutput()


def vtk_writer(img, encoding, path):
    w = vtkXMLImageDataWriter()
    w.SetInputData(img)
    w.SetFileName(path)
    w.SetHeaderTypeToUInt64()
    w.SetCompressorTypeToNone()
    if encoding == "ascii":
        w.SetDataModeToAscii()
    elif encoding == "base64":
        w.SetDataModeToBinary()
    else:
        w.SetDataModeToAppended()
        w.EncodeAppendedDataOff()
        if encoding == "zlib":
            w.SetCompressorTypeToZLib()
    return w


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    folder = os.path.abspath(sys.argv[1])
    reps = int(sys.argv[2]) if len(sys.argv) == 3 else 3
    ours = side_by_side(os.path.join(folder, "domain_bench"), reps)
    missed = []
    print("%d^3 nodes, medians of %d runs; times in ms" % (N, reps))
    print("%-7s %-7s %9s %7s %9s %9s %7s %9s %9s %8s %9s %8s" % (
        "world", "coding", "write", "/floor", "VTK write", "ours/VTK", "MiB", "VTK MiB",
        "of ascii", "VTK read", "ascii/it", ""))
    with tempfile.TemporaryDirectory() as tmp:
        for varied in (0, 1):
            world = "varied" if varied else "program"
            reads = {}
            for encoding in ENCODINGS:
                path = os.path.join(tmp, "%s-%s.vti" % (world, encoding))
                subprocess.run([os.path.join(folder, "domain_write_world"), str(N), str(varied),
                                encoding, path], check=True, capture_output=True)
                reads[encoding] = median_time(lambda: read(path), reps)
            img = read(os.path.join(tmp, "%s-raw.vti" % world))
            for encoding in ENCODINGS:
                b = ours.get((varied, encoding))
                if b is None:
                    print("%-7s %-7s (not written by this build)" % (world, encoding))
                    continue
                vtk_path = os.path.join(tmp, "vtk-%s.vti" % encoding)
                w = vtk_writer(img, encoding, vtk_path)
                vtk = median_time(w.Write, reps) * 1000
                ratio, share = b["ratio_floor"], b["of_ascii"]
                speedup = reads["ascii"] / reads[encoding]
                print("%-7s %-7s %9.1f %7.2f %9.1f %9.2f %7.1f %9.1f %9.4f %8.1f %9.1f" % (
                    world, encoding, b["write_ms"], ratio, vtk, b["write_ms"] / vtk, b["MiB"],
                    os.path.getsize(vtk_path) / 2 ** 20, share, reads[encoding] * 1000, speedup))
                os.remove(vtk_path)
                if encoding == "raw" and ratio > 1.2:
                    missed.append("%s raw: %.2f of its floor (at most 1.2)" % (world, ratio))
                if encoding == "base64" and ratio > 1.5:
                    missed.append("%s base64: %.2f of its floor (at most 1.5)" % (world, ratio))
                if encoding == "zlib" and b["write_ms"] > vtk:
                    missed.append("%s zlib: slower than VTK's zlib writer" % world)
                if encoding == "zlib" and not varied and share > 0.02:
                    missed.append("program zlib: %.4f of the ascii size (at most 0.02)" % share)
                if encoding == "raw" and speedup < 20:
                    missed.append("%s raw: VTK reads it %.1f times sooner than ascii (at least 20)"
                                  % (world, speedup))
    for m in missed:
        print("target missed: " + m)


if __name__ == "__main__":
    main()
