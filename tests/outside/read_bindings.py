"""Runs a program of the C, Python or Fortran interface in a fresh folder
and reads what it wrote with VTK's readers, value for value.

usage: read_bindings.py serial FOLDER -- COMMAND...
       read_bindings.py parallel RANKS MPIRUN FOLDER -- COMMAND...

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
    if mode == "serial" and len(args) == 2:
        folder = args[1]
        counts = (5, 4, 3)
        run = command
    elif mode == "parallel" and len(args) == 4:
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
    sys.stdout.write(done.stdout.decode(errors="replace"))
    if mode == "serial":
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
