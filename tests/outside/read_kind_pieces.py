"""Has parallel_kinds write each kind's blocks in parallel and reads them back
with VTK's readers and pvbatch: a table over the kinds (image, rectilinear,
structured, unstructured, cloud) and the layouts (pieces, oneFile).

usage: read_kind_pieces.py pieces MPIRUN PARALLEL_KINDS_EXE RANKS ENCODING
       read_kind_pieces.py series MPIRUN PARALLEL_KINDS_EXE KIND LAYOUT RANKS ENCODING
       read_kind_pieces.py pvbatch MPIRUN PARALLEL_KINDS_EXE PVBATCH SCRIPT

pieces: every kind as pieces on RANKS ranks; each index names one piece for
each rank with data (all but rank 1 of 3 or more) and VTK's parallel reader
gives back, value for value, what parallel_kinds' OwnBlocks hold: the grid
(extent, origin and spacing; coordinates; points), the cells (connectivity,
offsets, types; the cloud's vertices) and every array.
series: a series of KIND in LAYOUT with a restart, a continuation from its
.pvd and a step of another kind: the .pvd lists the steps it should, each
read back as above with its time as TimeValue, the folder holds those steps
alone, and the step of another kind is refused on every rank with its
sentence, nothing touched.
pvbatch: the pieces and an unstructured series of 4 ranks (rank 1 empty)
opened by pvbatch on 3 ranks, which must see every point and cell, the
arrays' ranges and, for the series, its times.

Exits 0 on success, 1 on a failed check and 77 (skipped) when the reader
is missing, except where the build requires every tool.
"""
import os
import re
import subprocess
import sys
import tempfile

from mpi_common import session_env
from outside_check import fail, skip

KINDS = ("image", "rectilinear", "structured", "unstructured", "cloud")
# Each kind's file in pieces and in one file.
INDEX = {"image": "grid.pvti", "rectilinear": "grid.pvtr", "structured": "grid.pvts",
         "unstructured": "mesh.pvtu", "cloud": "cloud.pvtp"}
FILE_EXT = {"image": ".vti", "rectilinear": ".vtr", "structured": ".vts",
            "unstructured": ".vtu", "cloud": ".vtp"}
READERS = {"image": "ImageData", "rectilinear": "RectilinearGrid",
           "structured": "StructuredGrid", "unstructured": "UnstructuredGrid",
           "cloud": "PolyData"}


def vtk():
    try:
        import numpy
        from vtkmodules.util.numpy_support import vtk_to_numpy
        import vtkmodules.vtkIOParallelXML  # noqa: F401 (the parallel readers' module)
        import vtkmodules.vtkIOXML as io
    except ImportError as e:
        skip("VTK's Python reader is not installed (Debian: python3-paraview): %s" % e)
    return numpy, vtk_to_numpy, io


def holders_of(ranks):
    return [r for r in range(ranks) if not (ranks >= 3 and r == 1)]


def run(mpirun, ranks, args, cwd=None):
    done = subprocess.run([mpirun, "--allow-run-as-root", "--oversubscribe", "--bind-to", "none",
                           "-np", str(ranks)] + args, cwd=cwd, env=session_env(),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=240)
    if done.returncode != 0:
        fail("%s on %d ranks exited with %d:\n%s" % (" ".join(args), ranks, done.returncode,
                                                      done.stdout))
    return done.stdout


def lines_of(output):
    """parallel_kinds' "label: value" lines, by label."""
    return dict(line.split(": ", 1) for line in output.splitlines() if ": " in line)


def expected(kind, ranks, content):
    """What OwnBlocks of every rank make together, as numpy arrays by name."""
    numpy, _, _ = vtk()
    holders = holders_of(ranks)
    shift = 1000.0 * content
    if kind in ("image", "rectilinear", "structured"):
        layers = len(holders) + 1
        x, y = [0.0, 1.0, 2.5], [0.0, 0.5]
        z = [k + 0.25 * k * k for k in range(layers)]
        e = {"p": numpy.arange(3 * 2 * layers) + 0.5 + shift,
             "c": 10 * numpy.arange(2 * (layers - 1)) + 1000 * content,
             "extent": numpy.array([0, 2, 0, 1, 0, layers - 1])}
        if kind == "image":
            e["origin"], e["spacing"] = numpy.zeros(3), numpy.array([1.0, 0.5, 1.0])
        elif kind == "rectilinear":
            e["x"], e["y"], e["z"] = numpy.array(x), numpy.array(y), numpy.array(z)
        else:
            e["points"] = numpy.array([[x[i] + 0.1 * k, y[j], z[k]] for k in range(layers)
                                       for j in range(2) for i in range(3)])
        return e
    base = numpy.array([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 1, 0],
                       dtype="float64").reshape(5, 3)
    n = 5 if kind == "unstructured" else 3
    e = {"points": numpy.concatenate([base[:n] + numpy.array([3.0 * r, 0, 0]) for r in holders]),
         "p": numpy.concatenate([10.0 * r + numpy.arange(1, n + 1) + shift for r in holders])}
    if kind == "unstructured":
        e["connectivity"] = numpy.concatenate([numpy.array([0, 1, 2, 3, 1, 2, 4]) + 5 * i
                                               for i in range(len(holders))])
        starts = [0]
        for _ in holders:
            starts += [starts[-1] + 4, starts[-1] + 7]
        e["offsets"] = numpy.array(starts)
        e["types"] = numpy.array([9, 5] * len(holders))
        e["c"] = numpy.concatenate([numpy.array([100 * r + 10, 100 * r + 20]) + 1000 * content
                                    for r in holders])
    else:
        e["connectivity"] = numpy.arange(3 * len(holders))
        e["offsets"] = numpy.arange(3 * len(holders) + 1)
    return e


def read(kind, path, parallel):
    """The data set at `path` as VTK's reader gives it: numpy arrays by name,
    and its field data's arrays."""
    numpy, vtk_to_numpy, io = vtk()
    reader = getattr(io, "vtkXML%s%sReader" % ("P" if parallel else "", READERS[kind]))()
    reader.SetFileName(path)
    reader.Update()
    if reader.GetErrorCode() != 0:
        fail("reading %s: error code %d" % (path, reader.GetErrorCode()))
    out = reader.GetOutput()
    got = {"p": vtk_to_numpy(out.GetPointData().GetArray("p")).astype("float64")}
    if kind != "cloud":
        got["c"] = vtk_to_numpy(out.GetCellData().GetArray("c")).astype("int64")
    if kind in ("image", "rectilinear", "structured"):
        got["extent"] = numpy.array(out.GetExtent())
    if kind == "image":
        got["origin"], got["spacing"] = numpy.array(out.GetOrigin()), numpy.array(out.GetSpacing())
    elif kind == "rectilinear":
        for axis, a in (("x", out.GetXCoordinates()), ("y", out.GetYCoordinates()),
                        ("z", out.GetZCoordinates())):
            got[axis] = vtk_to_numpy(a).astype("float64")
    elif kind in ("structured", "unstructured", "cloud"):
        got["points"] = vtk_to_numpy(out.GetPoints().GetData()).astype("float64")
    if kind == "unstructured":
        got["connectivity"] = vtk_to_numpy(out.GetCells().GetConnectivityArray()).astype("int64")
        got["offsets"] = vtk_to_numpy(out.GetCells().GetOffsetsArray()).astype("int64")
        got["types"] = vtk_to_numpy(out.GetCellTypesArray()).astype("int64")
    if kind == "cloud":
        if out.GetNumberOfCells() != out.GetNumberOfVerts():
            fail("%s: %d cells, of which %d vertices" % (path, out.GetNumberOfCells(),
                                                         out.GetNumberOfVerts()))
        got["connectivity"] = vtk_to_numpy(out.GetVerts().GetConnectivityArray()).astype("int64")
        got["offsets"] = vtk_to_numpy(out.GetVerts().GetOffsetsArray()).astype("int64")
    fd = out.GetFieldData()
    field = {fd.GetArrayName(i): fd.GetArray(i) for i in range(fd.GetNumberOfArrays())}
    return got, field


def compare(what, got, want):
    numpy, _, _ = vtk()
    if sorted(got) != sorted(want):
        fail("%s: read %s, expected %s" % (what, sorted(got), sorted(want)))
    for name in want:
        if got[name].shape != want[name].shape or not numpy.array_equal(got[name], want[name]):
            fail("%s %s: read %r, expected %r" % (what, name, got[name].tolist(),
                                                  want[name].tolist()))


def check_sources(index, ext, holders):
    text = open(index).read()
    sources = re.findall(r'<Piece\b[^>]*\bSource="([^"]*)"', text)
    wanted = [r"[^/]*/piece_%d\%s" % (r, ext) for r in holders]
    if len(sources) != len(wanted) or not all(re.fullmatch(w, s) for w, s in zip(wanted, sources)):
        fail("%s names the pieces %s, not one for each of ranks %s" % (index, sources, holders))


def pieces(mpirun, program, ranks, encoding):
    holders = holders_of(ranks)
    with tempfile.TemporaryDirectory() as folder:
        said = lines_of(run(mpirun, ranks, [program, "pieces", folder, encoding]))
        for kind in KINDS:
            index = os.path.join(folder, INDEX[kind])
            if said.get(kind) != " ".join(["ok"] * ranks):
                fail("%s: %s" % (kind, said.get(kind)))
            check_sources(index, FILE_EXT[kind], holders)
            got, _ = read(kind, index, True)
            compare(kind, got, expected(kind, ranks, 0))
        print("%s on %d ranks: pieces of ranks %s read back" % (encoding, ranks, holders))


def series(mpirun, program, kind, layout, ranks, encoding):
    holders = holders_of(ranks)
    ext = FILE_EXT[kind] if layout == "oneFile" else ".p" + FILE_EXT[kind][1:]
    other = "cloud" if kind == "unstructured" else "unstructured"
    other_ext = FILE_EXT[other] if layout == "oneFile" else ".p" + FILE_EXT[other][1:]
    with tempfile.TemporaryDirectory() as folder:
        said = lines_of(run(mpirun, ranks, [program, "series", folder, kind, layout, encoding]))
        for label in ("step 0", "step 0.5", "step 1", "restart 0.5", "step 2", "continued 3"):
            if said.get(label) != " ".join(["ok"] * ranks):
                fail("%s: %s" % (label, said.get(label)))
        if said.get("other kind 4") != " ".join(["gridKind"] * ranks) or \
                said.get("untouched") != "yes":
            fail("the step of another kind: %s, folder untouched: %s"
                 % (said.get("other kind 4"), said.get("untouched")))
        sentence = "a step of %s files in `%s`, a series of %s files" % (
            other_ext, os.path.join(folder, "s.pvd"), ext)
        if said.get("said") != sentence:
            fail("the step of another kind was told %r, expected %r on every rank"
                 % (said.get("said"), sentence))
        import xml.etree.ElementTree as ET
        sets = ET.parse(os.path.join(folder, "s.pvd")).getroot().findall("./Collection/DataSet")
        listed = [(float(d.get("timestep")), d.get("file")) for d in sets]
        want = [(t, "s_%06d%s" % (n, ext)) for n, t in enumerate((0.0, 0.5, 2.0, 3.0))]
        if listed != want:
            fail("the .pvd lists %s, expected %s" % (listed, want))
        runs = []
        for (time, file), content in zip(listed, (0, 7, 8, 9)):
            path = os.path.join(folder, file)
            if layout == "pieces":
                check_sources(path, FILE_EXT[kind], holders)
            got, field = read(kind, path, layout == "pieces")
            compare("%s at %g" % (file, time), got, expected(kind, ranks, content))
            t = field.get("TimeValue")
            if list(field) != ["TimeValue"] or t.GetDataTypeAsString() != "double" or \
                    t.GetNumberOfTuples() != 1 or t.GetValue(0) != time:
                fail("%s: field data %s, expected TimeValue %r" % (file, list(field), time))
            if layout == "pieces":
                runs.append(r"s_%06d\.[0-9a-f]{32}" % listed.index((time, file)))
        entries = sorted(os.listdir(folder))
        expected_entries = sorted(["s.pvd"] + [f for _, f in listed])
        kept = [e for e in entries if not any(re.fullmatch(r, e) for r in runs)]
        if kept != expected_entries or len(entries) != len(expected_entries) + len(runs):
            fail("the folder holds %s" % entries)
        print("%s in %s on %d ranks: steps %s read back, the restart's dropped steps gone, "
              "another kind refused: %s" % (kind, layout, ranks, listed, sentence))


def pvbatch(mpirun, program, pvbatch_exe, script):
    numpy, _, _ = vtk()
    with tempfile.TemporaryDirectory() as folder:
        said = lines_of(run(mpirun, 4, [program, "pieces", folder, "raw"]))
        os.mkdir(os.path.join(folder, "run"))
        series_said = lines_of(run(mpirun, 4, [program, "series", os.path.join(folder, "run"),
                                               "unstructured", "pieces", "raw"]))
        if series_said.get("continued 3") != "ok ok ok ok":
            fail("the unstructured series: %s" % series_said)
        files = [(kind, INDEX[kind]) for kind in KINDS]
        files.append(("series", os.path.join("run", "s.pvd")))
        out = run(mpirun, 3, [pvbatch_exe, script] + [f for _, f in files], cwd=folder)
        seen = {}
        for line in out.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[0] in [f for _, f in files]:
                seen.setdefault(parts[0], {})[parts[1]] = parts[2]
        for kind, file in files:
            got = seen.get(file, {})
            data = expected("unstructured" if kind == "series" else kind, 4,
                            9 if kind == "series" else 0)
            points = len(data["p"])
            # ParaView counts each rank's points: a face that two slabs
            # share is counted in both.
            pvbatch_points = 12 * len(holders_of(4)) if "extent" in data else points
            cells = (len(data["types"]) if "types" in data else
                     len(data["c"]) if "c" in data else len(data["points"]))
            want = {"ranks": "3", "points": str(pvbatch_points), "cells": str(cells),
                    "p": "%r %r" % (float(data["p"].min()), float(data["p"].max()))}
            if kind == "series":
                want["times"] = "0.0 0.5 2.0 3.0"
            for key, value in want.items():
                if got.get(key) != value:
                    fail("pvbatch on %s: %s %s, expected %s (saw %s)" % (file, key, got.get(key),
                                                                          value, got))
            if not 0 < int(got.get("local", "0")) < points:
                fail("pvbatch rank 0 read %s of %d points of %s: not a piece"
                     % (got.get("local"), points, file))
        print("pvbatch on 3 ranks read %s" % ", ".join(f for _, f in files))


def main():
    mode, rest = sys.argv[1], sys.argv[2:]
    if mode == "pieces" and len(rest) == 4:
        pieces(rest[0], rest[1], int(rest[2]), rest[3])
    elif mode == "series" and len(rest) == 6:
        series(rest[0], rest[1], rest[2], rest[3], int(rest[4]), rest[5])
    elif mode == "pvbatch" and len(rest) == 4:
        pvbatch(*rest)
    else:
        fail("usage: see read_kind_pieces.py's docstring")


main()
