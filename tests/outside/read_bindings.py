"""Runs a program of the C, Python or Fortran interface in a fresh folder
and reads what it wrote with VTK's readers, value for value.

usage: read_bindings.py serial FOLDER -- COMMAND...
       read_bindings.py parallel RANKS MPIRUN FOLDER -- COMMAND...
       read_bindings.py kinds FOLDER -- COMMAND...
       read_bindings.py pkinds RANKS MPIRUN FOLDER -- COMMAND...

COMMAND is run with FOLDER as its last argument (under MPIRUN on RANKS
ranks for `parallel`). Every program writes the same grid, 5 x 4 x 3 nodes
(serial) or 5 x 4 x (2 x RANKS + 1) nodes split into z-slabs (parallel),
origin (0.5, -1, 2), spacing (0.25, 0.5, 1), with point arrays p (Float64,
i + 10 j + 100 k + 0.5 + step) and v (Float32, three components: i + 0.25,
j - 0.5, 2 k), the cell array m (Int32, i - 2 j + 3 k), and serially also
vs (v given as separate components) and t_<type> (i + 2 j + 3 k in each
integer type), where the program writes them.

serial: grid_ascii.vti, grid_base64.vti, grid_raw.vti and grid_zlib.vti,
        and series.pvd: steps at 0 (step 0) and 0.5 (step 3, after the
        restart), each with its field data step and TimeValue.
parallel: pieces.pvti, onefile.vti and encoded.vti (one file in another
encoding); pseries.pvd (pieces) and
        oseries.pvd (one file) as series.pvd.

kinds and pkinds: the other kinds of grid, rank r's block (serially
rank 0 of 1) as follows, on R ranks:
  rectilinear: x (0, 0.5, 1.5, 3.5), y (-1, 0, 2), z (r, r + 1), its
      offset (0, 0, r), Float64;
  structured: the same 4 x 3 x 2 nodes, node (i, j, k) of the whole grid
      at (x_i + 0.1 j, y_j + 0.05 k, k), Float64;
      both with the point array p (Float64, i + 10 j + 100 k + 0.5 + step)
      and the cell array c (Int32, i + 10 j + 100 k of the cell), indices
      in the whole grid;
  unstructured: 12 points, n = i + 3 j + 6 k at (i, j, k + 2 r) for i in
      0..2, j, k in 0..1 (Float64), two hexahedra, a tetra and a quad
      (UNSTRUCTURED_CELLS), p (Float64, 0.5 + 1.25 n + 100 r + step),
      v (Float32, n, -n, r) and c (Int32, 10 + 3 m + 100 r for cell m);
  cloud: 7 points, n at (n, n^2 / 10, -n - 10 r) (Float32), with p.
Each program prints a line `status NAME CODE` for each file it writes
(its status, 0 for done) and `available ENCODING 0|1`.
kinds: <kind>_<encoding>.<ext> in every encoding (refused with
        DOMAIN_NOT_SUPPORTED, 2, where the build has not the compressor),
        <kind>_level.<ext> in zlib at compression level 9 where zlib is
        built, and <kind>_series.pvd as series.pvd (steps 0 and 3, field
        data step, after the restart); `status level_refused 1`, a
        compression level of 10 refused.
pkinds: <kind>_pieces.<pext>, <kind>_onefile.<ext> and
        <kind>_pseries.pvd / <kind>_oseries.pvd (steps as above).

Exits 0 on success, 1 on a failed check and 77 (skipped) when VTK is
missing, except where the build requires every tool.
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from outside_check import fail, skip

ORIGIN = (0.5, -1.0, 2.0)
SPACING = (0.25, 0.5, 1.0)
TYPES = {"t_int8": "int8", "t_int16": "int16", "t_int32": "int32", "t_int64": "int64",
         "t_uint8": "uint8", "t_uint16": "uint16", "t_uint32": "uint32", "t_uint64": "uint64",
         "t_float32": "float32", "t_float64": "float64"}
VTK_TYPES = {"float64": 11, "float32": 10, "int8": 15, "int16": 4, "int32": 6, "int64": 16,
             "uint8": 3, "uint16": 5, "uint32": 7, "uint64": 17}


def expected_point(np, name, i, j, k, step):
    if name == "p":
        return (i + 10.0 * j + 100.0 * k + 0.5 + step).astype("float64")
    if name in ("v", "vs"):
        return np.stack([i + 0.25, j - 0.5, 2.0 * k], axis=-1).astype("float32")
    if name in TYPES:
        return (i + 2 * j + 3 * k).astype(TYPES[name])
    return None


def check_data_set(np, numpy_support, image, path, counts, step):
    extent = image.GetExtent()
    want_extent = (0, counts[0] - 1, 0, counts[1] - 1, 0, counts[2] - 1)
    if tuple(extent) != want_extent:
        fail("%s: extent %s, expected %s" % (path, extent, want_extent))
    if tuple(image.GetOrigin()) != ORIGIN or tuple(image.GetSpacing()) != SPACING:
        fail("%s: origin %s and spacing %s" % (path, image.GetOrigin(), image.GetSpacing()))
    # x fastest: the flat order of VTK's arrays.
    k, j, i = np.meshgrid(np.arange(counts[2]), np.arange(counts[1]), np.arange(counts[0]),
                          indexing="ij")
    i, j, k = i.ravel(), j.ravel(), k.ravel()
    point = image.GetPointData()
    names = [point.GetArrayName(a) for a in range(point.GetNumberOfArrays())]
    if "p" not in names or "v" not in names:
        fail("%s: point arrays %s, without p and v" % (path, names))
    for a in range(point.GetNumberOfArrays()):
        array = point.GetArray(a)
        want = expected_point(np, array.GetName(), i, j, k, step)
        if want is None:
            fail("%s: an unexpected point array %s" % (path, array.GetName()))
        if array.GetDataType() != VTK_TYPES[str(want.dtype)]:
            fail("%s: %s is of VTK type %d, expected %s" % (path, array.GetName(),
                                                            array.GetDataType(), want.dtype))
        got = numpy_support.vtk_to_numpy(array)
        if got.shape != want.shape or not np.array_equal(got, want):
            fail("%s: %s differs: %s, expected %s" % (path, array.GetName(), got.ravel()[:12],
                                                      want.ravel()[:12]))
    cell = image.GetCellData()
    cells = [c - 1 for c in counts]
    ck, cj, ci = np.meshgrid(np.arange(cells[2]), np.arange(cells[1]), np.arange(cells[0]),
                             indexing="ij")
    m = cell.GetArray("m")
    if m is None or m.GetDataType() != VTK_TYPES["int32"]:
        fail("%s: no Int32 cell array m" % path)
    want = (ci - 2 * cj + 3 * ck).ravel().astype("int32")
    if not np.array_equal(numpy_support.vtk_to_numpy(m), want):
        fail("%s: m differs: %s" % (path, numpy_support.vtk_to_numpy(m)[:12]))


def read(reader_class, path):
    reader = reader_class()
    reader.SetFileName(path)
    reader.Update()
    image = reader.GetOutput()
    if image.GetNumberOfPoints() == 0:
        fail("%s: VTK read no points" % path)
    return image


def field_value(image, name, path):
    array = image.GetFieldData().GetArray(name)
    if array is None or array.GetNumberOfTuples() != 1:
        fail("%s: no field data %s of one value" % (path, name))
    return array.GetValue(0)


def check_series(np, numpy_support, reader_class, folder, pvd, counts):
    path = os.path.join(folder, pvd)
    try:
        steps = [(float(d.get("timestep")), d.get("file"))
                 for d in ET.parse(path).getroot().iter("DataSet")]
    except (OSError, ET.ParseError) as e:
        fail("%s: %s" % (path, e))
    times = [t for t, _ in steps]
    if times != [0.0, 0.5]:
        fail("%s lists the times %s, expected [0.0, 0.5] after the restart" % (path, times))
    for (time, name), step in zip(steps, (0, 3)):
        step_path = os.path.join(folder, name)
        image = read(reader_class, step_path)
        if field_value(image, "step", step_path) != step:
            fail("%s: field data step is not %d" % (step_path, step))
        if field_value(image, "TimeValue", step_path) != time:
            fail("%s: TimeValue is not %r" % (step_path, time))
        check_data_set(np, numpy_support, image, step_path, counts, step)


KINDS = ("rectilinear", "structured", "unstructured", "cloud")
EXTENSIONS = {"rectilinear": "vtr", "structured": "vts", "unstructured": "vtu", "cloud": "vtp"}
# Cell types and point indices of each rank's unstructured block.
UNSTRUCTURED_CELLS = ((12, (0, 1, 4, 3, 6, 7, 10, 9)), (12, (1, 2, 5, 4, 7, 8, 11, 10)),
                      (10, (0, 1, 3, 6)), (9, (2, 5, 11, 8)))
RECTILINEAR = ((0.0, 0.5, 1.5, 3.5), (-1.0, 0.0, 2.0))


def readers():
    import vtkmodules.vtkIOParallelXML  # noqa: F401 (the parallel readers)
    import vtkmodules.vtkIOXML as io
    return {"vtr": io.vtkXMLRectilinearGridReader, "vts": io.vtkXMLStructuredGridReader,
            "vtu": io.vtkXMLUnstructuredGridReader, "vtp": io.vtkXMLPolyDataReader,
            "pvtr": io.vtkXMLPRectilinearGridReader, "pvts": io.vtkXMLPStructuredGridReader,
            "pvtu": io.vtkXMLPUnstructuredGridReader, "pvtp": io.vtkXMLPPolyDataReader}


def same(np, path, what, got, want):
    if got.shape != want.shape or not np.array_equal(got, want):
        fail("%s: %s read %s, expected %s" % (path, what, got.ravel()[:12].tolist(),
                                               want.ravel()[:12].tolist()))


def array_of(np, numpy_support, path, data, name, vtk_type):
    array = data.GetArray(name)
    if array is None:
        fail("%s: no array %s" % (path, name))
    if array.GetDataType() != VTK_TYPES[vtk_type]:
        fail("%s: %s is of VTK type %d, expected %s" % (path, name, array.GetDataType(), vtk_type))
    return numpy_support.vtk_to_numpy(array)


def check_kind(np, numpy_support, kind, out, path, ranks, step):
    """The block of every rank of kind, as the docstring says, in out."""
    if kind in ("rectilinear", "structured"):
        dims = (4, 3, ranks + 1)
        extent = tuple(out.GetExtent())
        if extent != (0, dims[0] - 1, 0, dims[1] - 1, 0, dims[2] - 1):
            fail("%s: extent %s, expected %s nodes" % (path, extent, dims))
        k, j, i = np.meshgrid(np.arange(dims[2]), np.arange(3), np.arange(4), indexing="ij")
        i, j, k = i.ravel(), j.ravel(), k.ravel()
        x, y = np.array(RECTILINEAR[0]), np.array(RECTILINEAR[1])
        if kind == "rectilinear":
            for axis, want in (("x", x), ("y", y), ("z", np.arange(ranks + 1, dtype="float64"))):
                got = numpy_support.vtk_to_numpy(getattr(out, "Get%sCoordinates" % axis.upper())())
                same(np, path, axis + " coordinates", got.astype("float64"), want)
        else:
            want = np.stack([x[i] + 0.1 * j, y[j] + 0.05 * k, k.astype("float64")], axis=-1)
            same(np, path, "points", numpy_support.vtk_to_numpy(out.GetPoints().GetData()), want)
        p = array_of(np, numpy_support, path, out.GetPointData(), "p", "float64")
        same(np, path, "p", p, i + 10.0 * j + 100.0 * k + 0.5 + step)
        ck, cj, ci = np.meshgrid(np.arange(ranks), np.arange(2), np.arange(3), indexing="ij")
        c = array_of(np, numpy_support, path, out.GetCellData(), "c", "int32")
        same(np, path, "c", c, (ci + 10 * cj + 100 * ck).ravel().astype("int32"))
        return
    if kind == "unstructured":
        n = np.arange(12)
        lattice = np.stack([n % 3, (n // 3) % 2, n // 6], axis=-1).astype("float64")
        points = np.concatenate([lattice + np.array([0, 0, 2.0 * r]) for r in range(ranks)])
        same(np, path, "points", numpy_support.vtk_to_numpy(out.GetPoints().GetData()), points)
        cells = out.GetCells()
        conn = np.concatenate([np.array(c) + 12 * r for r in range(ranks)
                               for _, c in UNSTRUCTURED_CELLS])
        same(np, path, "connectivity",
             numpy_support.vtk_to_numpy(cells.GetConnectivityArray()).astype("int64"), conn)
        ends = np.cumsum([len(c) for _ in range(ranks) for _, c in UNSTRUCTURED_CELLS])
        same(np, path, "offsets", numpy_support.vtk_to_numpy(cells.GetOffsetsArray()).astype("int64"),
             np.concatenate([[0], ends]))
        same(np, path, "types", numpy_support.vtk_to_numpy(out.GetCellTypesArray()).astype("int64"),
             np.array([t for _ in range(ranks) for t, _ in UNSTRUCTURED_CELLS]))
        r = np.repeat(np.arange(ranks), 12)
        nn = np.tile(n, ranks)
        same(np, path, "p", array_of(np, numpy_support, path, out.GetPointData(), "p", "float64"),
             0.5 + 1.25 * nn + 100.0 * r + step)
        same(np, path, "v", array_of(np, numpy_support, path, out.GetPointData(), "v", "float32"),
             np.stack([nn, -nn, r], axis=-1).astype("float32"))
        m = np.tile(np.arange(4), ranks)
        same(np, path, "c", array_of(np, numpy_support, path, out.GetCellData(), "c", "int32"),
             (10 + 3 * m + 100 * np.repeat(np.arange(ranks), 4)).astype("int32"))
        return
    n = np.tile(np.arange(7), ranks)
    r = np.repeat(np.arange(ranks), 7)
    want = np.stack([n.astype("float32"), (n * n / 10.0).astype("float32"),
                     (-n - 10.0 * r).astype("float32")], axis=-1)
    same(np, path, "points", numpy_support.vtk_to_numpy(out.GetPoints().GetData()), want)
    if out.GetNumberOfVerts() != 7 * ranks:
        fail("%s: %d vertices, expected %d" % (path, out.GetNumberOfVerts(), 7 * ranks))
    same(np, path, "p", array_of(np, numpy_support, path, out.GetPointData(), "p", "float64"),
         0.5 + 1.25 * n + 100.0 * r + step)


def read_any(reader_class, path):
    if not os.path.isfile(path):
        fail("%s was not written" % path)
    reader = reader_class()
    reader.SetFileName(path)
    reader.Update()
    return reader.GetOutput()


def check_kind_series(np, numpy_support, kind, reader_class, folder, pvd, ranks):
    path = os.path.join(folder, pvd)
    try:
        steps = [(float(d.get("timestep")), d.get("file"))
                 for d in ET.parse(path).getroot().iter("DataSet")]
    except (OSError, ET.ParseError) as e:
        fail("%s: %s" % (path, e))
    if [t for t, _ in steps] != [0.0, 0.5]:
        fail("%s lists the times %s, expected [0.0, 0.5] after the restart" % (path, steps))
    for (time, name), step in zip(steps, (0, 3)):
        step_path = os.path.join(folder, name)
        out = read_any(reader_class, step_path)
        if field_value(out, "step", step_path) != step:
            fail("%s: field data step is not %d" % (step_path, step))
        if field_value(out, "TimeValue", step_path) != time:
            fail("%s: TimeValue is not %r" % (step_path, time))
        check_kind(np, numpy_support, kind, out, step_path, ranks, step)


def statuses(text):
    """The `status NAME CODE` and `available ENCODING 0|1` lines a program printed."""
    said, available = {}, {}
    for line in text.splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == "status":
            said[words[1]] = int(words[2])
        elif len(words) == 3 and words[0] == "available":
            available[words[1]] = words[2] == "1"
    return said, available


def status_of(said, name):
    if name not in said:
        fail("the program said no status for %s" % name)
    return said[name]


def check_kinds(np, numpy_support, folder, output):
    read = readers()
    said, available = statuses(output)
    for kind in KINDS:
        ext = EXTENSIONS[kind]
        for encoding in ("ascii", "base64", "raw", "zlib", "lz4", "lzma"):
            name = "%s_%s" % (kind, encoding)
            status = status_of(said, name)
            if encoding not in available:
                fail("the program did not say whether %s is available" % encoding)
            if not available[encoding]:
                if status != 2:
                    fail("%s: status %d where %s is not built, expected 2" % (name, status, encoding))
                continue
            if status != 0:
                fail("%s: status %d" % (name, status))
            path = os.path.join(folder, "%s.%s" % (name, ext))
            check_kind(np, numpy_support, kind, read_any(read[ext], path), path, 1, 0)
        if available.get("zlib"):
            if status_of(said, kind + "_level") != 0:
                fail("%s_level: status %d" % (kind, said[kind + "_level"]))
            path = os.path.join(folder, "%s_level.%s" % (kind, ext))
            check_kind(np, numpy_support, kind, read_any(read[ext], path), path, 1, 0)
        if status_of(said, kind + "_series") != 0:
            fail("%s_series: status %d" % (kind, said[kind + "_series"]))
        check_kind_series(np, numpy_support, kind, read[ext], folder, kind + "_series.pvd", 1)
    if status_of(said, "level_refused") != 1:
        fail("a compression level of 10 gave status %d, expected 1 (refused)"
             % said["level_refused"])


def check_parallel_kinds(np, numpy_support, folder, output, ranks):
    read = readers()
    said, _ = statuses(output)
    for kind in KINDS:
        ext = EXTENSIONS[kind]
        files = {"pieces": ("%s_pieces.p%s" % (kind, ext), "p" + ext),
                 "onefile": ("%s_onefile.%s" % (kind, ext), ext),
                 "pseries": ("%s_pseries.pvd" % kind, "p" + ext),
                 "oseries": ("%s_oseries.pvd" % kind, ext)}
        for what, (name, reader) in files.items():
            status = status_of(said, "%s_%s" % (kind, what))
            if status != 0:
                fail("%s %s: status %d" % (kind, what, status))
            if what.endswith("series"):
                check_kind_series(np, numpy_support, kind, read[reader], folder, name, ranks)
            else:
                path = os.path.join(folder, name)
                check_kind(np, numpy_support, kind, read_any(read[reader], path), path, ranks, 0)


def main():
    args = sys.argv[1:]
    if "--" not in args:
        fail("usage: see " + __file__)
    command = args[args.index("--") + 1:]
    args = args[:args.index("--")]
    try:
        import numpy as np
        from vtkmodules.util import numpy_support
        from vtkmodules.vtkIOXML import vtkXMLImageDataReader, vtkXMLPImageDataReader
    except ImportError as e:
        skip("VTK's Python modules or NumPy are missing: %s" % e)
    mode = args[0]
    if mode in ("serial", "kinds") and len(args) == 2:
        folder = args[1]
        counts = (5, 4, 3)
        run = command
    elif mode in ("parallel", "pkinds") and len(args) == 4:
        ranks, mpirun, folder = int(args[1]), args[2], args[3]
        counts = (5, 4, 2 * ranks + 1)
        run = [mpirun, "--allow-run-as-root", "--oversubscribe", "--bind-to", "none", "-np",
               str(ranks)] + command
    else:
        fail("usage: see " + __file__)
    os.makedirs(folder, exist_ok=True)
    folder = tempfile.mkdtemp(dir=folder)
    done = subprocess.run(run + [folder], capture_output=True, timeout=240)
    if done.returncode != 0:
        fail("%s exited with %d:\n%s%s" % (" ".join(run), done.returncode,
                                           done.stdout.decode(errors="replace"),
                                           done.stderr.decode(errors="replace")))
    output = done.stdout.decode(errors="replace")
    sys.stdout.write(output)
    if mode == "kinds":
        check_kinds(np, numpy_support, folder, output)
    elif mode == "pkinds":
        check_parallel_kinds(np, numpy_support, folder, output, ranks)
    elif mode == "serial":
        for encoding in ("ascii", "base64", "raw", "zlib"):
            path = os.path.join(folder, "grid_%s.vti" % encoding)
            check_data_set(np, numpy_support, read(vtkXMLImageDataReader, path), path, counts, 0)
        check_series(np, numpy_support, vtkXMLImageDataReader, folder, "series.pvd", counts)
    else:
        path = os.path.join(folder, "pieces.pvti")
        check_data_set(np, numpy_support, read(vtkXMLPImageDataReader, path), path, counts, 0)
        for name in ("onefile.vti", "encoded.vti"):
            path = os.path.join(folder, name)
            check_data_set(np, numpy_support, read(vtkXMLImageDataReader, path), path, counts, 0)
        check_series(np, numpy_support, vtkXMLPImageDataReader, folder, "pseries.pvd", counts)
        check_series(np, numpy_support, vtkXMLImageDataReader, folder, "oseries.pvd", counts)
    print("ok: %s" % " ".join(command))


if __name__ == "__main__":
    main()
