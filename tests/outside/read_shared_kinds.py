"""Has shared_kinds write one file of each kind from every rank and reads
each with VTK's serial readers, which put the file's pieces together.

usage: read_shared_kinds.py MPIRUN SHARED_KINDS_EXE read RANKS ENCODING
       read_shared_kinds.py MPIRUN SHARED_KINDS_EXE pvbatch PVBATCH SCRIPT
       read_shared_kinds.py MPIRUN SHARED_KINDS_EXE windows RANKS
       read_shared_kinds.py MPIRUN SHARED_KINDS_EXE refuse
       read_shared_kinds.py MPIRUN SHARED_KINDS_EXE fault SHIM

read: the files of `shared_kinds write` on RANKS ranks (rank 1 of 3 or more
without data) must be, value for value, every holding rank's block as that
program's comment describes it: points, coordinates, cells, types, offsets,
every point, cell and field array, the whole extent and one piece per
holding rank. pvbatch: the files of 4 ranks (rank 1 without data) opened
by pvbatch on 3 ranks (SCRIPT, pvbatch_kinds.py), each reading its share of
the pieces: every cell, the points of every piece, the range of p, and on
rank 0 a part of the points but not all. windows and refuse: the program's own checks. fault: a step
written whole, then the next step with pwrite failing on one rank (the
fault shim, ENOSPC, EFAULT and a short write, each on another rank and
encoding) must fail on every rank and leave every file as the first step
wrote it, with nothing beside it.
Exits 0 on success, 1 on a failed check and 77 (skipped) when the reader is
missing, except where the build requires every tool.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from mpi_common import session_env
from outside_check import fail, skip

NAMES = ["rect.vtr", "struct.vts", "mesh.vtu", "cloud.vtp"]


def mpirun(mpi, ranks, args):
    """One job of RANKS ranks (None: the ranks are in args), in a session
    folder of its own (session_env)."""
    env = session_env()
    try:
        return subprocess.run([mpi, "--allow-run-as-root", "--oversubscribe", "--bind-to", "none"]
                              + (["-np", str(ranks)] if ranks else []) + args,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                              timeout=240)
    finally:
        shutil.rmtree(env["TMPDIR"], ignore_errors=True)


def holders_of(ranks):
    return [r for r in range(ranks) if not (ranks >= 3 and r == 1)]


def read(mpi, exe, ranks, encoding):
    try:
        import numpy
        from vtkmodules.util.numpy_support import vtk_to_numpy
        import vtkmodules.vtkIOXML as io
    except ImportError as e:
        skip("VTK's Python reader is not installed (Debian: python3-paraview): %s" % e)
    holders = holders_of(ranks)
    n = len(holders)
    with tempfile.TemporaryDirectory() as folder:
        done = mpirun(mpi, ranks, [exe, "write", folder, encoding, "3"])
        if done.returncode == 77:
            skip(done.stdout.strip())
        if done.returncode != 0:
            fail("shared_kinds write failed (%d):\n%s" % (done.returncode, done.stdout))
        if sorted(os.listdir(folder)) != sorted(NAMES):
            fail("the folder holds %s" % sorted(os.listdir(folder)))
        out = {}
        for name, reader in zip(NAMES, [io.vtkXMLRectilinearGridReader, io.vtkXMLStructuredGridReader,
                                        io.vtkXMLUnstructuredGridReader, io.vtkXMLPolyDataReader]):
            path = os.path.join(folder, name)
            text = open(path, "rb").read()
            pieces = len(re.findall(rb"<Piece ", text))
            if pieces != n:
                fail("%s holds %d pieces, not one for each of ranks %s" % (name, pieces, holders))
            r = reader()
            r.SetFileName(path)
            r.Update()
            if r.GetErrorCode() != 0:
                fail("%s: VTK's reader failed (%d)" % (name, r.GetErrorCode()))
            out[name] = r.GetOutput()

    def check(name, got, expected):
        got = numpy.asarray(got)
        expected = numpy.asarray(expected)
        if got.shape != expected.shape or not numpy.array_equal(got, expected):
            fail("%s: read %r, expected %r" % (name, got.tolist(), expected.tolist()))

    def arr(data, name):
        a = data.GetArray(name)
        if a is None:
            fail("no array %s" % name)
        return vtk_to_numpy(a)

    step = 3
    # The box: nodes i = 0..2n, j, m = 0..1, its first node (1, -2, 3).
    nx = 2 * n + 1
    extent = (1, 2 * n + 1, -2, -1, 3, 4)
    xs = numpy.array([0.5 * i * i + i for i in range(nx)])
    ys = numpy.array([0, 1.5])
    zs = numpy.array([-1, 0.25])
    nodes = [(i, j, m) for m in range(2) for j in range(2) for i in range(nx)]
    p = numpy.array([i + 10 * j + 100 * m + step for i, j, m in nodes], dtype="float64")
    v = numpy.array([[i + 0.5, j + 0.5, m + 0.5] for i, j, m in nodes], dtype="float32")
    c = numpy.arange(2 * n, dtype="int32")
    tag = numpy.array([7, holders[0]], dtype="int32")
    for name in ("rect.vtr", "struct.vts"):
        g = out[name]
        check(name + " extent", g.GetExtent(), extent)
        check(name + " p", arr(g.GetPointData(), "p"), p)
        check(name + " v", arr(g.GetPointData(), "v"), v)
        check(name + " c", arr(g.GetCellData(), "c"), c)
        check(name + " tag", arr(g.GetFieldData(), "tag"), tag)
    g = out["rect.vtr"]
    check("rect.vtr x", vtk_to_numpy(g.GetXCoordinates()), xs)
    check("rect.vtr y", vtk_to_numpy(g.GetYCoordinates()), ys)
    check("rect.vtr z", vtk_to_numpy(g.GetZCoordinates()), zs)
    check("struct.vts points", vtk_to_numpy(out["struct.vts"].GetPoints().GetData()),
          numpy.array([[xs[i], ys[j] + i / 4.0, zs[m] + j / 8.0] for i, j, m in nodes]))

    base = numpy.array([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 1, 0], dtype="float64").reshape(5, 3)
    mesh = out["mesh.vtu"]
    points = numpy.concatenate([base + numpy.array([3.0 * r, 0, 0]) for r in holders])
    check("mesh.vtu points", vtk_to_numpy(mesh.GetPoints().GetData()), points)
    check("mesh.vtu connectivity", vtk_to_numpy(mesh.GetCells().GetConnectivityArray()).astype("int64"),
          numpy.concatenate([numpy.array([0, 1, 2, 3, 1, 2, 4]) + 5 * k for k in range(n)]))
    check("mesh.vtu offsets", vtk_to_numpy(mesh.GetCells().GetOffsetsArray()).astype("int64"),
          numpy.array([0] + [7 * k + e for k in range(n) for e in (4, 7)]))
    check("mesh.vtu types", vtk_to_numpy(mesh.GetCellTypesArray()).astype("int64"),
          numpy.array([9, 5] * n))
    check("mesh.vtu p", arr(mesh.GetPointData(), "p"),
          numpy.concatenate([10.0 * r + numpy.arange(1, 6) + step for r in holders]))
    check("mesh.vtu v", arr(mesh.GetPointData(), "v"), points.astype("float32"))
    check("mesh.vtu c", arr(mesh.GetCellData(), "c"),
          numpy.array([100 * r + e for r in holders for e in (10, 20)], dtype="int32"))
    check("mesh.vtu tag", arr(mesh.GetFieldData(), "tag"), tag)

    cloud = out["cloud.vtp"]
    cpoints = numpy.array([[r, i, i / 2.0] for r in holders for i in range(2 + r)])
    check("cloud.vtp points", vtk_to_numpy(cloud.GetPoints().GetData()), cpoints)
    check("cloud.vtp vertices", vtk_to_numpy(cloud.GetVerts().GetConnectivityArray()).astype("int64"),
          numpy.arange(len(cpoints)))
    check("cloud.vtp vertex offsets", vtk_to_numpy(cloud.GetVerts().GetOffsetsArray()).astype("int64"),
          numpy.arange(len(cpoints) + 1))
    if cloud.GetNumberOfCells() != len(cpoints):
        fail("cloud.vtp: %d cells for %d points" % (cloud.GetNumberOfCells(), len(cpoints)))
    check("cloud.vtp p", arr(cloud.GetPointData(), "p"),
          numpy.array([10.0 * r + i + step for r in holders for i in range(2 + r)]))
    check("cloud.vtp tag", arr(cloud.GetFieldData(), "tag"), tag)
    print("%s on %d ranks: the four kinds' pieces of ranks %s read back" % (encoding, ranks, holders))


def pvbatch(mpi, exe, pvbatch_exe, script):
    holders = holders_of(4)
    n = len(holders)
    step = 3
    with tempfile.TemporaryDirectory() as folder:
        done = mpirun(mpi, 4, [exe, "write", folder, "raw", str(step)])
        if done.returncode == 77:
            skip(done.stdout.strip())
        if done.returncode != 0:
            fail("shared_kinds write failed (%d):\n%s" % (done.returncode, done.stdout))
        opened = mpirun(mpi, 3, [pvbatch_exe, script] + [os.path.join(folder, f) for f in NAMES])
        if opened.returncode != 0:
            fail("pvbatch failed (%d):\n%s" % (opened.returncode, opened.stdout))
        seen = {}
        for line in opened.stdout.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and os.path.basename(parts[0]) in NAMES:
                seen.setdefault(os.path.basename(parts[0]), {})[parts[1]] = parts[2]
    # What each file holds (read()'s blocks): the box's cells and each
    # piece's 3 x 2 x 2 nodes (pvbatch counts a node two pieces share in
    # both), the mesh's 5 points and 2 cells a rank, the cloud's 2 + r.
    box = {"points": 12 * n, "cells": 2 * n, "p": (step, 2 * n + 110 + step)}
    cloud = [10.0 * r + i + step for r in holders for i in range(2 + r)]
    want = {"rect.vtr": box, "struct.vts": box,
            "mesh.vtu": {"points": 5 * n, "cells": 2 * n,
                         "p": (10 * holders[0] + 1 + step, 10 * holders[-1] + 5 + step)},
            "cloud.vtp": {"points": len(cloud), "cells": len(cloud), "p": (min(cloud), max(cloud))}}
    for name, w in want.items():
        got = seen.get(name, {})
        expected = {"ranks": "3", "points": str(w["points"]), "cells": str(w["cells"]),
                    "p": "%r %r" % (float(w["p"][0]), float(w["p"][1]))}
        for key, value in expected.items():
            if got.get(key) != value:
                fail("pvbatch on %s: %s %s, expected %s (saw %s)" % (name, key, got.get(key), value,
                                                                      got))
        if not 0 < int(got.get("local", "0")) < w["points"]:
            fail("pvbatch rank 0 read %s of %d points of %s: not a share of the pieces"
                 % (got.get("local"), w["points"], name))
    print("pvbatch on 3 ranks read the one file of each kind of 4 ranks: %s" % ", ".join(NAMES))


def own_checks(mpi, exe, ranks, mode):
    with tempfile.TemporaryDirectory() as folder:
        done = mpirun(mpi, ranks, [exe, mode, folder])
        sys.stdout.write(done.stdout)
        if done.returncode != 0:
            fail("shared_kinds %s on %d ranks exited %d" % (mode, ranks, done.returncode))


# (fault, faulty rank, encoding); rank 1 of 3 holds no data and writes nothing.
FAULTS = [("ENOSPC", 2, "raw"), ("EFAULT", 0, "zlib"), ("SHORT", 2, "ascii"),
          ("ENOSPC", 0, "base64"), ("SHORT", 0, "lzma")]


def fault(mpi, exe, shim):
    for how, faulty, encoding in FAULTS:
        with tempfile.TemporaryDirectory() as folder:
            done = mpirun(mpi, 3, [exe, "write", folder, encoding, "0"])
            if done.returncode != 0:
                fail("step 0 in %s failed (%d):\n%s" % (encoding, done.returncode, done.stdout))
            old = {n: open(os.path.join(folder, n), "rb").read() for n in NAMES}
            plain = [exe, "write", folder, encoding, "1"]
            bad = ["env", "LD_PRELOAD=" + shim,
                   "ASAN_OPTIONS=%s:verify_asan_link_order=0" % os.environ.get("ASAN_OPTIONS", ""),
                   "DOMAIN_FAULT_PWRITE=%s:%s/" % (how, folder)] + plain
            args = []
            for r in range(3):
                args += ["-np", "1"] + (bad if r == faulty else plain) + [":"]
            done = mpirun(mpi, None, args[:-1])
            what = "%s on rank %d in %s" % (how, faulty, encoding)
            if done.returncode == 0 or "wrote" in done.stdout.split():
                fail("%s: step 1 succeeded:\n%s" % (what, done.stdout))
            for n in NAMES:
                if ("%s: " % n) not in done.stdout or "writing it through MPI-IO" not in done.stdout:
                    fail("%s: no sentence for %s:\n%s" % (what, n, done.stdout))
                if open(os.path.join(folder, n), "rb").read() != old[n]:
                    fail("%s: %s is not step 0's" % (what, n))
            if sorted(os.listdir(folder)) != sorted(NAMES):
                fail("%s: the folder holds %s" % (what, sorted(os.listdir(folder))))
            print("%s: refused on every file, step 0 kept" % what)


def main():
    mpi, exe, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    if mode == "read":
        read(mpi, exe, int(sys.argv[4]), sys.argv[5])
    elif mode == "pvbatch":
        pvbatch(mpi, exe, sys.argv[4], sys.argv[5])
    elif mode == "windows":
        own_checks(mpi, exe, int(sys.argv[4]), "windows")
    elif mode == "refuse":
        own_checks(mpi, exe, 3, "refuse")
    elif mode == "fault":
        fault(mpi, exe, sys.argv[4])
    else:
        fail("no mode %s" % mode)


main()
