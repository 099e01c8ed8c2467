"""Reads with VTK what a document's example wrote into a folder: every
series (.pvd) with each listed step, its TimeValue the step's time, and
every other image-data file, each with points and at least one array.

usage: read_docs_output.py FOLDER [NAME.pvd=STEPS]
Exits 0 on success, 1 on a failed check and 77 (skipped) when VTK is
missing, except where the build requires every tool.
"""
import os
import sys
import xml.etree.ElementTree as ET

from outside_check import fail, skip


def read(path):
    from vtkmodules.vtkIOXML import vtkXMLImageDataReader, vtkXMLPImageDataReader
    reader = vtkXMLPImageDataReader() if path.endswith(".pvti") else vtkXMLImageDataReader()
    reader.SetFileName(path)
    reader.Update()
    image = reader.GetOutput()
    arrays = image.GetPointData().GetNumberOfArrays() + image.GetCellData().GetNumberOfArrays()
    if image.GetNumberOfPoints() == 0 or arrays == 0:
        fail("%s: VTK read %d points and %d arrays" % (path, image.GetNumberOfPoints(), arrays))
    return image


def main():
    try:
        import vtkmodules.vtkIOXML  # noqa: F401
    except ImportError as e:
        skip("VTK's Python modules are missing: %s" % e)
    folder = sys.argv[1]
    expected = dict(a.split("=") for a in sys.argv[2:])
    listed = set()
    seen = 0
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".pvd"):
            continue
        steps = [(float(d.get("timestep")), d.get("file"))
                 for d in ET.parse(os.path.join(folder, name)).getroot().iter("DataSet")]
        if name in expected and len(steps) != int(expected[name]):
            fail("%s lists %d steps, expected %s" % (name, len(steps), expected[name]))
        for time, file in steps:
            image = read(os.path.join(folder, file))
            value = image.GetFieldData().GetArray("TimeValue")
            if value is None or value.GetValue(0) != time:
                fail("%s: TimeValue is not the listed %r" % (file, time))
            listed.add(file)
            seen += 1
    for name in sorted(os.listdir(folder)):
        if name.endswith((".vti", ".pvti")) and name not in listed:
            read(os.path.join(folder, name))
            seen += 1
    missing = [n for n in expected if not os.path.exists(os.path.join(folder, n))]
    if missing or seen == 0:
        fail("nothing VTK reads in %s (missing: %s): %s" % (folder, missing, os.listdir(folder)))
    print("VTK read %d data sets in %s" % (seen, folder))


if __name__ == "__main__":
    main()
