"""Has the kind_files helper write a file of each kind of grid in every
encoding and reads each with VTK's reader of its kind.

usage: read_kind_files.py read|series KIND_FILES_EXE

read:   every written file must be read without error and give, bit for bit, what
the helper gave: the rectilinear grid's extent and coordinates, the
structured grid's extent and points, the unstructured grid's points, its
connectivity, its offsets (given as VTK's ends or as row starts, read back
as VTK's row starts either way) and its cell types, the cloud's points and
one vertex per point, and every point, cell and field array with its name,
type, components and values.
series: each kind's series/KIND/run.pvd must list the steps' times after
        the restart, and VTK's reader give each step's array and its
        TimeValue.

Exits 0 on success, 1 on a failed check and 77 (skipped) when the reader is
missing, except where the build requires every tool.
"""
import os
import subprocess
import sys
import tempfile

from outside_check import fail, skip

# numpy's name of each VTK type.
TYPES = {"Float64": "float64", "Float32": "float32", "Int32": "int32", "Int64": "int64",
         "UInt8": "uint8"}
READERS = {".vtr": "vtkXMLRectilinearGridReader", ".vts": "vtkXMLStructuredGridReader",
           ".vtu": "vtkXMLUnstructuredGridReader", ".vtp": "vtkXMLPolyDataReader"}


def import_vtk():
    try:
        import numpy
        from vtkmodules.util.numpy_support import vtk_to_numpy
        import vtkmodules.vtkIOXML as io
    except ImportError as e:
        skip("VTK's Python reader is not installed (Debian: python3-paraview or python3-vtk9): %s" % e)
    return numpy, vtk_to_numpy, io


def read(io, path):
    reader = getattr(io, READERS[os.path.splitext(path)[1]])()
    reader.SetFileName(path)
    reader.Update()
    if reader.GetErrorCode() != 0:
        fail("%s: reader error code %d" % (path, reader.GetErrorCode()))
    return reader.GetOutput()


# The series' times and values after the restart at 0.25, and each kind's
# step files and points.
SERIES = [(0.0, 0), (0.1, 1), (0.2, 2), (0.25, 10), (0.35, 11)]
SERIES_KINDS = {"rectilinear": (".vtr", 60), "structured": (".vts", 24),
                "unstructured": (".vtu", 20), "cloud": (".vtp", 50)}


def write_files(exe, folder):
    done = subprocess.run([os.path.abspath(exe), folder], capture_output=True, timeout=120)
    if done.returncode != 0:
        fail("kind_files exited with %d: %s" % (done.returncode, done.stderr.decode()))


def check_series(exe, folder):
    import xml.etree.ElementTree as ET
    numpy, vtk_to_numpy, io = import_vtk()
    write_files(exe, folder)
    for kind, (extension, points) in sorted(SERIES_KINDS.items()):
        series = os.path.join(folder, "series", kind)
        files = sorted(os.listdir(series))
        want = ["run.pvd"] + ["run_%06d%s" % (n, extension) for n in range(5)]
        if files != want:
            fail("%s: the series folder holds %s, expected %s" % (kind, files, want))
        listed = [(float(d.get("timestep")), d.get("file"))
                  for d in ET.parse(os.path.join(series, "run.pvd")).getroot().iter("DataSet")]
        if [t for t, _ in listed] != [t for t, _ in SERIES]:
            fail("%s: the .pvd lists times %r, expected %r" % (kind, listed, SERIES))
        for (time, file), (_, value) in zip(listed, SERIES):
            out = read(io, os.path.join(series, file))
            a = out.GetPointData().GetArray("step")
            if a is None or a.GetRange() != (value, value) or a.GetNumberOfTuples() != points:
                fail("%s: at time %r the array step is %s, expected %d at %d points" % (
                    kind, time, None if a is None else a.GetRange(), value, points))
            t = out.GetFieldData().GetArray("TimeValue")
            if t is None or t.GetValue(0) != time:
                fail("%s: %s holds TimeValue %s, expected %r" % (
                    kind, file, None if t is None else t.GetValue(0), time))
        print("%s: %d steps after the restart, each its own" % (kind, len(SERIES)))
    print("ok")


def check_read(exe, folder):
    numpy, vtk_to_numpy, io = import_vtk()
    write_files(exe, folder)

    def given(kind, name, dtype):
        return numpy.fromfile(os.path.join(folder, "%s.%s.bin" % (kind, name)), dtype=dtype)

    def same(where, got, expected, dtype):
        got = numpy.ascontiguousarray(got)
        if got.dtype != numpy.dtype(dtype):
            fail("%s: type %s, expected %s" % (where, got.dtype, dtype))
        if got.size != expected.size or got.reshape(-1).tobytes() != expected.tobytes():
            fail("%s: %d values differ from the %d given" % (where, got.size, expected.size))

    def check_array(where, data, name, kind, dtype, components):
        a = data.GetArray(name) if hasattr(data, "GetArray") else None
        if a is None:
            a = data.GetAbstractArray(name)
        if a is None:
            fail("%s: no array %s" % (where, name))
        if a.GetNumberOfComponents() != components:
            fail("%s: %s has %d components" % (where, name, a.GetNumberOfComponents()))
        same("%s: %s" % (where, name), vtk_to_numpy(a), given(kind, name, dtype), dtype)

    rows = [line.split() for line in open(os.path.join(folder, "manifest.txt"))]
    if len(rows) != 5 * 4 * 2:
        fail("the manifest lists %d files, expected 40" % len(rows))
    read_files = 0
    for file, kind, encoding, status in rows:
        if status != "written":
            continue
        path = os.path.join(folder, file)
        out = read(io, path)
        where = file
        if kind == "rectilinear":
            if out.GetExtent() != (3, 7, -1, 2, 0, 2):
                fail("%s: extent %s" % (where, out.GetExtent()))
            same(where + ": x", vtk_to_numpy(out.GetXCoordinates()), given(kind, "x", "float64"), "float64")
            same(where + ": y", vtk_to_numpy(out.GetYCoordinates()), given(kind, "y", "float32"), "float32")
            same(where + ": z", vtk_to_numpy(out.GetZCoordinates()), given(kind, "z", "float64"), "float64")
        else:
            dtype = "float32" if kind.startswith("unstructured") else "float64"
            same(where + ": points", vtk_to_numpy(out.GetPoints().GetData()),
                 given(kind, "points", dtype), dtype)
        if kind == "structured" and out.GetExtent() != (0, 3, 0, 2, 0, 1):
            fail("%s: extent %s" % (where, out.GetExtent()))
        if kind.startswith("unstructured"):
            cells = out.GetCells()
            same(where + ": connectivity", vtk_to_numpy(cells.GetConnectivityArray()).astype("int64"),
                 given(kind, "connectivity", "int64"), "int64")
            same(where + ": offsets", vtk_to_numpy(cells.GetOffsetsArray()).astype("int64"),
                 given(kind, "offsets", "int64"), "int64")
            same(where + ": types", vtk_to_numpy(out.GetCellTypesArray()), given(kind, "types", "uint8"), "uint8")
        if kind == "cloud":
            n = out.GetNumberOfPoints()
            verts = out.GetVerts()
            if out.GetNumberOfVerts() != n or out.GetNumberOfCells() != n:
                fail("%s: %d vertices and %d cells for %d points" % (
                    where, out.GetNumberOfVerts(), out.GetNumberOfCells(), n))
            same(where + ": vertices", vtk_to_numpy(verts.GetConnectivityArray()).astype("int64"),
                 numpy.arange(n, dtype="int64"), "int64")
            same(where + ": vertex offsets", vtk_to_numpy(verts.GetOffsetsArray()).astype("int64"),
                 numpy.arange(n + 1, dtype="int64"), "int64")
        pd, cd, fd = out.GetPointData(), out.GetCellData(), out.GetFieldData()
        names = [pd.GetArrayName(i) for i in range(pd.GetNumberOfArrays())]
        if names != ["p", "v"]:
            fail("%s: point arrays %s" % (where, names))
        check_array(where, pd, "p", kind, "float64", 1)
        check_array(where, pd, "v", kind, "float32", 3)
        cell_names = [cd.GetArrayName(i) for i in range(cd.GetNumberOfArrays())]
        if cell_names != ([] if kind == "cloud" else ["c"]):
            fail("%s: cell arrays %s" % (where, cell_names))
        if kind != "cloud":
            check_array(where, cd, "c", kind, "int32", 1)
        check_array(where, fd, "F", kind, "int64", 1)
        read_files += 1
    print("%d files read back exact" % read_files)


def main():
    checks = {"read": check_read, "series": check_series}
    if len(sys.argv) != 3 or sys.argv[1] not in checks:
        fail(__doc__)
    with tempfile.TemporaryDirectory() as folder:
        checks[sys.argv[1]](sys.argv[2], folder)


main()
