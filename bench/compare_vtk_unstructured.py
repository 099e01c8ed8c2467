"""Times this library's unstructured-grid writer against VTK's own
vtkXMLUnstructuredGridWriter on a hexahedral mesh of N^3 cells (two point
arrays, one cell array) in every encoding and prints, side by side from one
run, each encoding's medians and ratios:

- ours on one thread over VTK's (VTK's writer has one thread), the target at
  most 0.5;
- ours on one thread over ours on THREADS threads (ascii, base64 and zlib),
  the target at least 4 on 8 threads;
- raw over its floor (domain_hex_mesh's `floor`: the raw file's bytes
  written with the same replacement, blocks and reserved blocks), the
  target at most 1.10, and the floor over VTK's raw, the least that ours
  over VTK's can be.

zlib is timed at VTK's own level (vtkZLibDataCompressor's, 5) and block size
(vtkXMLWriter's, 32768 bytes; ours is the same), and at this library's
default level, 6, as well. The writers take turns in every round, the first
changing from round to round. After the rounds each of our files (at one
thread) is read back with VTK's reader and compared with the mesh: the
points, cells, types and every array the same, or the script says which
differs.

usage: /usr/bin/python3 bench/compare_vtk_unstructured.py BUILD/bench/domain_hex_mesh [N [ROUNDS [THREADS]]]

Needs VTK's Python modules and numpy (Debian's python3-paraview,
python3-numpy). A missed target is a measurement on a shared machine, not a
failure: the exit status is 0 whenever the run completed and every file read
back the same.
"""
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy
from vtkmodules.util.numpy_support import numpy_to_vtk, numpy_to_vtkIdTypeArray, vtk_to_numpy
from vtkmodules.vtkCommonCore import vtkPoints
from vtkmodules.vtkCommonDataModel import vtkCellArray, vtkUnstructuredGrid
from vtkmodules.vtkIOXML import vtkXMLUnstructuredGridReader, vtkXMLUnstructuredGridWriter


def mesh(n):
    """The mesh that domain_hex_mesh writes, as VTK holds it."""
    m = n + 1
    k, j, i = numpy.meshgrid(numpy.arange(m), numpy.arange(m), numpy.arange(m), indexing="ij")
    x, y, z = (a.reshape(-1) / n for a in (i, j, k))
    grid = vtkUnstructuredGrid()
    points = vtkPoints()
    xyz = numpy.ascontiguousarray(numpy.stack([x, y, z], axis=1))
    points.SetData(numpy_to_vtk(xyz, deep=True))
    grid.SetPoints(points)
    ck, cj, ci = numpy.meshgrid(numpy.arange(n), numpy.arange(n), numpy.arange(n), indexing="ij")
    p = (ci + m * (cj + m * ck)).reshape(-1)
    up = m * m
    corners = numpy.stack([p, p + 1, p + 1 + m, p + m, p + up, p + 1 + up, p + 1 + m + up, p + m + up],
                          axis=1).reshape(-1).astype(numpy.int64)
    offsets = numpy.arange(0, 8 * n ** 3 + 1, 8, dtype=numpy.int64)
    cells = vtkCellArray()
    cells.SetData(numpy_to_vtkIdTypeArray(offsets, deep=True), numpy_to_vtkIdTypeArray(corners, deep=True))
    grid.SetCells(12, cells)
    # The C library's sine and cosine, as domain_hex_mesh's, not numpy's
    # own, which may differ in the last bit.
    sin, cos = (numpy.frompyfunc(f, 1, 1) for f in (math.sin, math.cos))
    temperature = numpy_to_vtk((sin(3 * x) * cos(2 * y)).astype(numpy.float64) + z, deep=True)
    temperature.SetName("temperature")
    velocity = numpy_to_vtk(numpy.ascontiguousarray(numpy.stack([-y, x, 0.1 * z], axis=1)), deep=True)
    velocity.SetName("velocity")
    pressure = numpy_to_vtk(cos((ci + cj + ck).reshape(-1) / n).astype(numpy.float64), deep=True)
    pressure.SetName("pressure")
    grid.GetPointData().AddArray(temperature)
    grid.GetPointData().AddArray(velocity)
    grid.GetCellData().AddArray(pressure)
    return grid


# VTK's zlib level and block size, as its writer has them by default.
VTK_LEVEL = 5
VTK_BLOCK = 32768


def vtk_writer(encoding):
    w = vtkXMLUnstructuredGridWriter()
    w.SetHeaderTypeToUInt64()
    if encoding == "ascii":
        w.SetDataModeToAscii()
    elif encoding == "base64":
        w.SetDataModeToBinary()
        w.SetCompressorTypeToNone()
    else:
        w.SetDataModeToAppended()
        w.EncodeAppendedDataOff()
        if encoding == "raw":
            w.SetCompressorTypeToNone()
        else:
            w.SetCompressorTypeToZLib()
    return w


# Every writer writes its file twice in a row and the second write is timed:
# each then replaces the file that it has just written, whose pages the
# system is still writing back, so that all meet the same state of the disk
# (a write over a file written long before, or over one that another writer
# has just read, runs a fifth faster or more).
def vtk_once(grid, encoding, path):
    w = vtk_writer(encoding)
    w.SetInputData(grid)
    w.SetFileName(path)
    for _ in range(2):
        start = time.perf_counter()
        if not w.Write():
            sys.exit("VTK's writer failed on %s" % path)
    return time.perf_counter() - start


def ours_once(exe, n, encoding, threads, path, level=0):
    done = subprocess.run([exe, str(n), encoding, str(threads), "2", path, str(level)], check=True,
                          capture_output=True, text=True)
    return float(done.stdout.split()[-1])


def differences(grid, path):
    """What of the file at path, read by VTK, is not the mesh's."""
    r = vtkXMLUnstructuredGridReader()
    r.SetFileName(path)
    r.Update()
    got = r.GetOutput()
    wrong = []
    pairs = [("points", got.GetPoints().GetData(), grid.GetPoints().GetData()),
             ("connectivity", got.GetCells().GetConnectivityArray(), grid.GetCells().GetConnectivityArray()),
             ("offsets", got.GetCells().GetOffsetsArray(), grid.GetCells().GetOffsetsArray()),
             ("types", got.GetCellTypesArray(), grid.GetCellTypesArray())]
    for data, want in ((got.GetPointData(), grid.GetPointData()), (got.GetCellData(), grid.GetCellData())):
        for k in range(want.GetNumberOfArrays()):
            name = want.GetArrayName(k)
            pairs.append((name, data.GetArray(name), want.GetArray(name)))
    for name, a, b in pairs:
        if a is None or b is None:
            wrong.append(name + " missing")
            continue
        if not numpy.array_equal(vtk_to_numpy(a), vtk_to_numpy(b)):
            wrong.append(name)
    return wrong


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    exe = os.path.abspath(sys.argv[1])
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    threads = int(sys.argv[4]) if len(sys.argv) > 4 else 8
    w = vtkXMLUnstructuredGridWriter()
    w.SetCompressorTypeToZLib()
    if w.GetBlockSize() != VTK_BLOCK or w.GetCompressionLevel() != VTK_LEVEL:
        print("note: VTK's writer has blocks of %d bytes and zlib level %d here" % (
            w.GetBlockSize(), w.GetCompressionLevel()))
    grid = mesh(n)
    folder = tempfile.mkdtemp(prefix="hex-mesh-")
    ours, theirs, many, mine = (os.path.join(folder, f) for f in ("ours.vtu", "vtk.vtu", "many.vtu", "floor.vtu"))
    cases = [("ascii", "ascii", 0), ("base64", "base64", 0), ("raw", "raw", 0),
             ("zlib 5", "zlib", VTK_LEVEL), ("zlib 6", "zlib", 0)]
    print("%d^3 hexahedra, medians of %d rounds; ours on 1 and on %d threads, VTK %s on 1; "
          "zlib in blocks of %d bytes, VTK's at level %d" % (
              n, rounds, threads, "vtkXMLUnstructuredGridWriter", VTK_BLOCK, VTK_LEVEL))
    print("%-8s %9s %9s %9s %9s %9s %10s %9s %9s %11s" % (
        "encoding", "ours 1", "VTK", "ours/VTK", "ours %d" % threads, "1/%d" % threads, "floor",
        "raw/floor", "floor/VTK", "MB ours/VTK"))
    failed = False
    for label, encoding, level in cases:
        t = {"ours": [], "vtk": [], "many": [], "floor": []}
        for r in range(rounds):
            runs = [lambda: t["ours"].append(ours_once(exe, n, encoding, 1, ours, level)),
                    lambda: t["vtk"].append(vtk_once(grid, encoding, theirs))]
            if encoding != "raw":
                runs.append(lambda: t["many"].append(ours_once(exe, n, encoding, threads, many, level)))
            else:
                # The floor takes the bytes of ours.vtu, which the first round makes.
                if r == 0:
                    ours_once(exe, n, encoding, 1, ours)
                runs.append(lambda: t["floor"].append(ours_once(exe, n, "floor", 1, ours)))
            shift = r % len(runs)
            for run in runs[shift:] + runs[:shift]:
                run()
        med = {k: statistics.median(v) if v else None for k, v in t.items()}
        # The file as one thread writes it, then read back.
        ours_once(exe, n, encoding, 1, ours, level)
        wrong = differences(grid, ours)
        size = "%.1f/%.1f" % (os.path.getsize(ours) / 1e6, os.path.getsize(theirs) / 1e6)
        ratio = med["ours"] / med["vtk"]
        print("%-8s %9.3f %9.3f %9.3f %9s %9s %10s %9s %9s %11s%s%s" % (
            label, med["ours"], med["vtk"], ratio,
            "%.3f" % med["many"] if med["many"] else "", "%.2f" % (med["ours"] / med["many"]) if med["many"] else "",
            "%.4f" % med["floor"] if med["floor"] else "",
            "%.3f" % (med["ours"] / med["floor"]) if med["floor"] else "",
            "%.3f" % (med["floor"] / med["vtk"]) if med["floor"] else "", size,
            "" if ratio <= 0.5 else "  (ours/VTK above 0.5)",
            "  READ BACK DIFFERS: " + ", ".join(wrong) if wrong else ""))
        failed = failed or bool(wrong)
        sys.stdout.flush()
        for f in (ours, theirs, many):
            if os.path.exists(f):
                os.remove(f)
    os.rmdir(folder)
    sys.exit(1 if failed else 0)


main()
