"""Has the kind_files helper write a file of each kind of grid in every
encoding and reads each with VTK's reader of its kind.

usage: read_kind_files.py KIND_FILES_EXE

Every written file must be read without error and give, bit for bit, what
the helper gave: the rectilinear grid's extent and coordinates, the
structured grid's extent and points, the unstructured grid's points, its
connectivity, its offsets (given as VTK's ends or as row starts, read back
as VTK's row starts either way) and its cell types, the cloud's points and
one vertex per point, and every point, cell and field array with its name,
type, components and values.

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


def main():
    if len(sys.argv) != 2:
        fail("usage: read_kind_files.py KIND_FILES_EXE")
    numpy, vtk_to_numpy, io = import_vtk()
    folder = tempfile.mkdtemp(prefix="kind-files-")
    done = subprocess.run([os.path.abspath(sys.argv[1]), folder], capture_output=True, timeout=120)
    if done.returncode != 0:
        fail("kind_files exited with %d: %s" % (done.returncode, done.stderr.decode()))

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


main()
