"""Has parallel_kinds write an unstructured mesh (.pvtu) and a point cloud
(.pvtp) as pieces on RANKS ranks and reads both with VTK's parallel readers.

usage: read_kind_pieces.py MPIRUN PARALLEL_KINDS_EXE RANKS ENCODING

Every rank with points (all but rank 1 of 3 or more) must be one piece of
the index, and the whole must be, value for value, each such rank's quad and
triangle over its 5 points moved by (3r, 0, 0), point array p = 10r + 1..5,
cell array c = 100r + (10, 20); the cloud its first 3 points, one vertex
each, with p. Exits 0 on success, 1 on a failed check and 77 (skipped) when
the reader is missing, except where the build requires every tool.
"""
import os
import re
import subprocess
import sys
import tempfile

from outside_check import fail, skip


def main():
    mpirun, program, ranks, encoding = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    try:
        import numpy
        from vtkmodules.util.numpy_support import vtk_to_numpy
        import vtkmodules.vtkIOParallelXML  # noqa: F401 (the parallel readers' module)
        import vtkmodules.vtkIOXML as io
    except ImportError as e:
        skip("VTK's Python reader is not installed (Debian: python3-paraview): %s" % e)
    holders = [r for r in range(ranks) if not (ranks >= 3 and r == 1)]
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run([mpirun, "--allow-run-as-root", "--oversubscribe", "--bind-to", "none",
                              "-np", str(ranks), program, "pieces", folder, encoding],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            fail("parallel_kinds pieces failed (%d):\n%s" % (run.returncode, run.stdout))
        for index, ext in (("mesh.pvtu", ".vtu"), ("cloud.pvtp", ".vtp")):
            text = open(os.path.join(folder, index)).read()
            sources = re.findall(r'<Piece Source="([^"]*)"', text)
            wanted = [r"[^/]*/piece_%d\%s" % (r, ext) for r in holders]
            if len(sources) != len(wanted) or not all(
                    re.fullmatch(w, s) for w, s in zip(wanted, sources)):
                fail("%s names the pieces %s, not one for each of ranks %s" % (index, sources, holders))
        mesh_reader = io.vtkXMLPUnstructuredGridReader()
        mesh_reader.SetFileName(os.path.join(folder, "mesh.pvtu"))
        mesh_reader.Update()
        mesh = mesh_reader.GetOutput()
        cloud_reader = io.vtkXMLPPolyDataReader()
        cloud_reader.SetFileName(os.path.join(folder, "cloud.pvtp"))
        cloud_reader.Update()
        cloud = cloud_reader.GetOutput()

    base = numpy.array([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 1, 0], dtype="float64").reshape(5, 3)

    def moved(r, n):
        return base[:n] + numpy.array([3.0 * r, 0, 0])

    def check(name, got, expected):
        if got.shape != expected.shape or not numpy.array_equal(got, expected):
            fail("%s: read %r, expected %r" % (name, got.tolist(), expected.tolist()))

    points = numpy.concatenate([moved(r, 5) for r in holders])
    check("mesh points", vtk_to_numpy(mesh.GetPoints().GetData()).astype("float64"), points)
    conn = numpy.concatenate([numpy.array([0, 1, 2, 3, 1, 2, 4]) + 5 * i
                              for i in range(len(holders))])
    check("mesh connectivity",
          vtk_to_numpy(mesh.GetCells().GetConnectivityArray()).astype("int64"), conn)
    starts = [0]
    for _ in holders:
        starts += [starts[-1] + 4, starts[-1] + 7]
    check("mesh offsets", vtk_to_numpy(mesh.GetCells().GetOffsetsArray()).astype("int64"),
          numpy.array(starts))
    check("mesh types", vtk_to_numpy(mesh.GetCellTypesArray()).astype("int64"),
          numpy.array([9, 5] * len(holders)))
    p = numpy.concatenate([10.0 * r + numpy.arange(1, 6) for r in holders])
    check("mesh p", vtk_to_numpy(mesh.GetPointData().GetArray("p")), p)
    c = numpy.concatenate([numpy.array([100 * r + 10, 100 * r + 20]) for r in holders])
    check("mesh c", vtk_to_numpy(mesh.GetCellData().GetArray("c")).astype("int64"), c)

    check("cloud points", vtk_to_numpy(cloud.GetPoints().GetData()).astype("float64"),
          numpy.concatenate([moved(r, 3) for r in holders]))
    if cloud.GetNumberOfVerts() != 3 * len(holders) or cloud.GetNumberOfCells() != 3 * len(holders):
        fail("cloud: %d vertices of %d cells, expected %d" %
             (cloud.GetNumberOfVerts(), cloud.GetNumberOfCells(), 3 * len(holders)))
    check("cloud vertices", vtk_to_numpy(cloud.GetVerts().GetConnectivityArray()).astype("int64"),
          numpy.arange(3 * len(holders)))
    check("cloud p", vtk_to_numpy(cloud.GetPointData().GetArray("p")),
          numpy.concatenate([10.0 * r + numpy.arange(1, 4) for r in holders]))
    print("%s on %d ranks: pieces of ranks %s read back" % (encoding, ranks, holders))


main()
