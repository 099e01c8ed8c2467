"""Has parallel_grids write rectilinear (.pvtr) and structured (.pvts)
pieces of one grid on RANKS ranks and reads both with VTK's parallel
readers; or runs its table of refusals on 3 ranks.

usage: read_grid_pieces.py MPIRUN PARALLEL_GRIDS_EXE RANKS ENCODING
       read_grid_pieces.py MPIRUN PARALLEL_GRIDS_EXE said

The whole grid (9 x 7 x 5 nodes from node (2, -1, 3)) must be read back
value for value, as parallel_grids.cpp says it writes it: its extent, the
coordinates or the points, phi, id, m and the field data CYCLE; the index
must name one piece, with its extent, for each rank that holds nodes (all
but rank 1 of 3), split as parallel_grids splits them. Exits 0 on success, 1
on a failed check and 77 (skipped) when the reader is missing, except where
the build requires every tool.
"""
import os
import re
import subprocess
import sys
import tempfile

from mpi_common import session_env
from outside_check import fail, skip

NODES = (9, 7, 5)
FIRST = (2, -1, 3)


def mpirun(mpi, ranks, args, cwd):
    return subprocess.run([mpi, "--allow-run-as-root", "--oversubscribe", "--bind-to", "none",
                           "-np", str(ranks)] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                          env=session_env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=100)


def share(n, parts, p):
    """parallel_grids' split: the first node and the count of part p."""
    cells = n - 1
    first = p * cells // parts
    return first, (p + 1) * cells // parts - first + 1


def extents(ranks):
    """Each holding rank's extent in the whole grid, by rank."""
    holders = [r for r in range(ranks) if not (ranks == 3 and r == 1)]
    parts = (2, 2, 1) if len(holders) == 4 else (1, 1, len(holders))
    out = {}
    for p, r in enumerate(holders):
        at = (p % parts[0], (p // parts[0]) % parts[1], p // (parts[0] * parts[1]))
        e = []
        for d in range(3):
            first, count = share(NODES[d], parts[d], at[d])
            e += [FIRST[d] + first, FIRST[d] + first + count - 1]
        out[r] = tuple(e)
    return out


def said(mpi, program):
    with tempfile.TemporaryDirectory() as folder:
        run = mpirun(mpi, 3, [program, "said", folder], folder)
        print(run.stdout)
        if run.returncode != 0:
            fail("parallel_grids said exited with %d" % run.returncode)


def main():
    mpi, program = sys.argv[1], sys.argv[2]
    if sys.argv[3:] == ["said"]:
        said(mpi, program)
        return
    ranks, encoding = int(sys.argv[3]), sys.argv[4]
    try:
        import numpy
        from vtkmodules.util.numpy_support import vtk_to_numpy
        import vtkmodules.vtkIOParallelXML  # noqa: F401 (the parallel readers' module)
        import vtkmodules.vtkIOXML as io
    except ImportError as e:
        skip("VTK's Python reader is not installed (Debian: python3-paraview): %s" % e)
    wanted = extents(ranks)
    with tempfile.TemporaryDirectory() as folder:
        run = mpirun(mpi, ranks, [program, "pieces", folder, encoding], folder)
        print(run.stdout)
        if run.returncode != 0:
            fail("parallel_grids pieces failed (%d)" % run.returncode)
        data = {}
        for index, ext, reader in (("grid.pvtr", ".vtr", io.vtkXMLPRectilinearGridReader),
                                   ("grid.pvts", ".vts", io.vtkXMLPStructuredGridReader)):
            text = open(os.path.join(folder, index)).read()
            pieces = re.findall(r'<Piece Extent="([^"]*)" Source="([^"]*)"/>', text)
            got = [(tuple(int(v) for v in e.split()), s) for e, s in pieces]
            expect = [(wanted[r], r"[^/]*/piece_%d\%s" % (r, ext)) for r in sorted(wanted)]
            if len(got) != len(expect) or not all(
                    g[0] == w[0] and re.fullmatch(w[1], g[1]) for g, w in zip(got, expect)):
                fail("%s names the pieces %s, not %s" % (index, got, expect))
            r = reader()
            r.SetFileName(os.path.join(folder, index))
            r.Update()
            if r.GetErrorCode() != 0:
                fail("VTK's reader of %s reported error %d" % (index, r.GetErrorCode()))
            data[ext] = r.GetOutput()

    def check(name, got, expected):
        if got.shape != expected.shape or not numpy.array_equal(got, expected):
            fail("%s: read %r, expected %r" % (name, got.tolist(), expected.tolist()))

    nx, ny, nz = NODES
    i = numpy.arange(nx, dtype="float64")
    j = numpy.arange(ny, dtype="float64")
    k = numpy.arange(nz, dtype="float64")
    x = i * i / 8 + i / 2
    y = (j / 4 + j * j / 16).astype("float32")
    z = 3 * k
    kk, jj, ii = numpy.meshgrid(k, j, i, indexing="ij")
    ii, jj, kk = ii.ravel(), jj.ravel(), kk.ravel()
    phi = 100 * kk + 10 * jj + ii
    ids = numpy.stack([ii, jj, kk], axis=1).astype("int32")
    m = numpy.arange((nx - 1) * (ny - 1) * (nz - 1), dtype="float32")
    whole = (FIRST[0], FIRST[0] + nx - 1, FIRST[1], FIRST[1] + ny - 1, FIRST[2], FIRST[2] + nz - 1)
    for ext, grid in data.items():
        if tuple(grid.GetExtent()) != whole:
            fail("%s: whole extent %s, expected %s" % (ext, grid.GetExtent(), whole))
        check(ext + " phi", vtk_to_numpy(grid.GetPointData().GetArray("phi")), phi)
        check(ext + " id", vtk_to_numpy(grid.GetPointData().GetArray("id")), ids)
        check(ext + " m", vtk_to_numpy(grid.GetCellData().GetArray("m")), m)
        check(ext + " CYCLE", vtk_to_numpy(grid.GetFieldData().GetArray("CYCLE")),
              numpy.array([7], dtype="int32"))
    r = data[".vtr"]
    check("x coordinates", vtk_to_numpy(r.GetXCoordinates()), x)
    check("y coordinates", vtk_to_numpy(r.GetYCoordinates()), y)
    check("z coordinates", vtk_to_numpy(r.GetZCoordinates()), z)
    points = numpy.stack([x[ii.astype(int)] + jj / 8,
                          y[jj.astype(int)].astype("float64") + kk / 16,
                          z[kk.astype(int)] + ii / 4], axis=1)
    check("points", vtk_to_numpy(data[".vts"].GetPoints().GetData()), points)
    print("%s on %d ranks: pieces %s read back whole" % (encoding, ranks, sorted(wanted)))


main()
