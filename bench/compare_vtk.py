"""Times writeResults on a 128^3 world against std::to_chars into large blocks
and against VTK's own vtkXMLImageDataWriter in ASCII mode on the same grid and
arrays, in one run, and prints the medians and their ratios.

usage: /usr/bin/python3 bench/compare_vtk.py BUILD/bench/domain_bench [REPETITIONS]

Needs VTK's Python modules (Debian's python3-paraview or python3-vtk9). Says
which target was missed (writeResults at most 1.5 times the to_chars
baseline and at most half of VTK's time); a miss is a measurement on a shared
machine, not a failure, so the exit status is 0 whenever the run completed.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

from vtkmodules.vtkCommonCore import vtkDoubleArray
from vtkmodules.vtkCommonDataModel import vtkImageData
from vtkmodules.vtkIOXML import vtkXMLImageDataWriter

N = 128


def ours(bench, reps):
    """Medians in seconds of the project's writer and of the to_chars baseline."""
    done = subprocess.run(
        [bench, "--benchmark_filter=BM_(WriteResults|ToCharsBlocks)/varied:0/n:%d$" % N,
         "--benchmark_repetitions=%d" % reps, "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True)
    medians = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            assert b["time_unit"] == "ms"
            medians[b["run_name"].split("/")[0]] = b["real_time"] / 1000
    return medians["BM_WriteResults"], medians["BM_ToCharsBlocks"]


def world_as_vtk():
    """The driver's box at N^3 nodes with NodeVol, phi, rho and ef as the program leaves them."""
    img = vtkImageData()
    img.SetDimensions(N, N, N)
    img.SetOrigin(-1, -1, 0)
    h = 3.0 / (N - 1)
    img.SetSpacing(h, h, h)
    count = N ** 3
    cell = h * h * h
    vol = vtkDoubleArray()
    vol.SetName("NodeVol")
    vol.SetNumberOfTuples(count)
    edge = (0, N - 1)
    for k in range(N):
        for j in range(N):
            for i in range(N):
                v = cell * 0.5 ** ((i in edge) + (j in edge) + (k in edge))
                vol.SetValue(i + N * (j + N * k), v)
    arrays = [vol]
    for name, comps in (("phi", 1), ("rho", 1), ("ef", 3)):
        a = vtkDoubleArray()
        a.SetName(name)
        a.SetNumberOfComponents(comps)
        a.SetNumberOfTuples(count)
        a.Fill(0.0)
        arrays.append(a)
    for a in arrays:
        img.GetPointData().AddArray(a)
    return img


def vtk_median(img, reps, folder):
    writer = vtkXMLImageDataWriter()
    writer.SetInputData(img)
    writer.SetDataModeToAscii()
    writer.SetFileName(os.path.join(folder, "vtk.vti"))
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        if writer.Write() != 1:
            sys.exit("VTK's writer failed")
        times.append(time.perf_counter() - start)
    return statistics.median(times), os.path.getsize(os.path.join(folder, "vtk.vti"))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    bench = os.path.abspath(sys.argv[1])
    reps = int(sys.argv[2]) if len(sys.argv) == 3 else 5
    write, limit = ours(bench, reps)
    with tempfile.TemporaryDirectory() as folder:
        vtk, vtk_bytes = vtk_median(world_as_vtk(), reps, folder)
    print("%d^3 nodes, medians of %d runs:" % (N, reps))
    print("  writeResults          %8.1f ms" % (write * 1000))
    print("  to_chars blocks       %8.1f ms" % (limit * 1000))
    print("  VTK ASCII writer      %8.1f ms  (%.1f MiB)" % (vtk * 1000, vtk_bytes / 2 ** 20))
    print("  writeResults / blocks %8.2f  (target at most 1.5)" % (write / limit))
    print("  writeResults / VTK    %8.2f  (target at most 0.5)" % (write / vtk))
    if write > 1.5 * limit or write > 0.5 * vtk:
        print("target missed")


if __name__ == "__main__":
    main()
