"""Runs the built program in a fresh folder and reads the results file it
writes the way outside readers do.

usage: read_results.py vtk|xml DOMAIN_EXE

vtk: VTK's own XML image-data reader must see the grid and the four arrays.
xml: a standard XML parser must take the file, with exactly the expected
     elements and attributes.

Exits 0 on success, 1 on a failed check and 77 (skipped) when the reader is
missing, except where the build requires every tool, where it fails.
"""
import sys
import tempfile
import xml.etree.ElementTree as ET

from outside_check import fail, run_program, skip

GRID = 4
POINTS = GRID ** 3
ARRAYS = [("NodeVol", 1), ("phi", 1), ("rho", 1), ("ef", 3)]


def boundary_axes(i, j, k):
    return sum(1 for c in (i, j, k) if c in (0, GRID - 1))


def expected_volume(n):
    """Node volume for flat index n = i + 4*(j + 4*k): 1 halved per boundary axis."""
    i, j, k = n % GRID, (n // GRID) % GRID, n // (GRID * GRID)
    return 0.5 ** boundary_axes(i, j, k)


def check_vtk(path):
    try:
        from vtkmodules.vtkIOXML import vtkXMLImageDataReader
    except ImportError as e:
        skip("VTK's Python reader is not installed (Debian: python3-paraview or python3-vtk9): %s" % e)
    reader = vtkXMLImageDataReader()
    reader.SetFileName(path)
    reader.Update()
    if reader.GetErrorCode() != 0:
        fail("reader error code %d" % reader.GetErrorCode())
    img = reader.GetOutput()
    got = (img.GetDimensions(), img.GetOrigin(), img.GetSpacing())
    print("dimensions %s, origin %s, spacing %s" % got)
    if got != ((4, 4, 4), (-1.0, -1.0, 0.0), (1.0, 1.0, 1.0)):
        fail("unexpected geometry")
    pd = img.GetPointData()
    names = [pd.GetArrayName(i) for i in range(pd.GetNumberOfArrays())]
    if names != [name for name, _ in ARRAYS]:
        fail("point arrays are %s" % names)
    for name, comps in ARRAYS:
        a = pd.GetArray(name)
        values = [a.GetComponent(t, c) for t in range(a.GetNumberOfTuples())
                  for c in range(a.GetNumberOfComponents())]
        print("%s: %d components, %d tuples, %s, sum %g" % (
            name, a.GetNumberOfComponents(), a.GetNumberOfTuples(),
            a.GetDataTypeAsString(), sum(values)))
        if a.GetNumberOfComponents() != comps or a.GetNumberOfTuples() != POINTS:
            fail("%s has the wrong shape" % name)
        if a.GetDataTypeAsString() != "double":
            fail("%s is not Float64" % name)
        want = ([expected_volume(n) for n in range(POINTS)] if name == "NodeVol"
                else [0.0] * (POINTS * comps))
        if values != want:
            fail("%s holds %s" % (name, values))
    if sum(pd.GetArray("NodeVol").GetComponent(t, 0) for t in range(POINTS)) != 27.0:
        fail("node volumes do not add up to 27")


def check_xml(path):
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        fail("not well-formed XML: %s" % e)

    def expect(elem, tag, attrib, children):
        if elem.tag != tag or elem.attrib != attrib:
            fail("found <%s %s>, expected <%s %s>" % (elem.tag, elem.attrib, tag, attrib))
        if len(elem) != children:
            fail("<%s> has %d children, expected %d" % (tag, len(elem), children))

    expect(root, "VTKFile", {"type": "ImageData"}, 1)
    image = root[0]
    expect(image, "ImageData", {"Origin": "-1 -1 0", "Spacing": "1 1 1",
                                "WholeExtent": "0 3 0 3 0 3"}, 1)
    point_data = image[0]
    expect(point_data, "PointData", {}, len(ARRAYS))
    for elem, (name, comps) in zip(point_data, ARRAYS):
        expect(elem, "DataArray", {"Name": name, "NumberOfComponents": str(comps),
                                   "format": "ascii", "type": "Float64"}, 0)
        count = len(elem.text.split())
        if count != POINTS * comps:
            fail("%s holds %d numbers" % (name, count))
    print("well-formed: VTKFile > ImageData > PointData > %d DataArrays"
          % len(point_data))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("vtk", "xml"):
        fail(__doc__)
    with tempfile.TemporaryDirectory() as folder:
        path = run_program(sys.argv[2], folder)
        (check_vtk if sys.argv[1] == "vtk" else check_xml)(path)
    print("ok")


if __name__ == "__main__":
    main()
