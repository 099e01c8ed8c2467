"""Times this library's unstructured-grid writer against VTK's own
vtkXMLUnstructuredGridWriter on a hexahedral mesh of N^3 cells (two point
arrays, one cell array), both on one thread, in every encoding, the two
taking turns in one run, and prints the medians and their ratio (ours over
VTK's, the target at most 0.5).

usage: /usr/bin/python3 bench/compare_vtk_unstructured.py BUILD/bench/domain_hex_mesh [N [REPETITIONS]]

Needs VTK's Python modules and numpy (Debian's python3-paraview,
python3-numpy). A missed target is a measurement on a shared machine, not a
failure: the exit status is 0 whenever the run completed.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy
from vtkmodules.util.numpy_support import numpy_to_vtk, numpy_to_vtkIdTypeArray
from vtkmodules.vtkCommonCore import vtkPoints
from vtkmodules.vtkCommonDataModel import vtkCellArray, vtkUnstructuredGrid
from vtkmodules.vtkIOXML import vtkXMLUnstructuredGridWriter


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
    temperature = numpy_to_vtk(numpy.sin(3 * x) * numpy.cos(2 * y) + z, deep=True)
    temperature.SetName("temperature")
    velocity = numpy_to_vtk(numpy.ascontiguousarray(numpy.stack([-y, x, 0.1 * z], axis=1)), deep=True)
    velocity.SetName("velocity")
    pressure = numpy_to_vtk(numpy.cos((ci + cj + ck).reshape(-1) / n), deep=True)
    pressure.SetName("pressure")
    grid.GetPointData().AddArray(temperature)
    grid.GetPointData().AddArray(velocity)
    grid.GetCellData().AddArray(pressure)
    return grid


def vtk_once(grid, encoding, path):
    w = vtkXMLUnstructuredGridWriter()
    w.SetInputData(grid)
    w.SetFileName(path)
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
    start = time.perf_counter()
    if not w.Write():
        sys.exit("VTK's writer failed on %s" % path)
    return time.perf_counter() - start


def ours_once(exe, n, encoding, path):
    done = subprocess.run([exe, str(n), encoding, "1", "1", path], check=True, capture_output=True,
                          text=True)
    return float(done.stdout.split()[0])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    exe = os.path.abspath(sys.argv[1])
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    reps = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    grid = mesh(n)
    folder = tempfile.mkdtemp(prefix="hex-mesh-")
    print("%d^3 hexahedra, one thread, medians of %d" % (n, reps))
    for encoding in ("ascii", "base64", "raw", "zlib"):
        ours, theirs = [], []
        for r in range(reps):
            # The two take turns, the first changing each round.
            runs = [lambda: ours.append(ours_once(exe, n, encoding, os.path.join(folder, "ours.vtu"))),
                    lambda: theirs.append(vtk_once(grid, encoding, os.path.join(folder, "vtk.vtu")))]
            for run in runs if r % 2 == 0 else reversed(runs):
                run()
        a, b = statistics.median(ours), statistics.median(theirs)
        print("%-7s ours %8.3f s  VTK %8.3f s  ours/VTK %.3f %s" % (
            encoding, a, b, a / b, "" if a / b <= 0.5 else "(target 0.5 missed)"))
        for name in ("ours.vtu", "vtk.vtu"):
            os.remove(os.path.join(folder, name))
    os.rmdir(folder)


main()
