"""Runs the built program in a fresh folder and looks at its results file the
way a ParaView user does. Run with ParaView's pvpython.

usage: paraview_view.py open DOMAIN_EXE
       paraview_view.py picture DOMAIN_EXE PVBATCH RENDER_SCRIPT XVFB

open:    File > Open's reader for .vti must be the XML image-data reader and
         report the grid and the four arrays.
picture: the docs' render script, run by pvbatch on a display of its own
         (docs/with_xvfb.py), must write a PNG of its fixed size that shows
         the nodes in the colour map's colours; no X server is left behind.

Exits 0 on success, 1 on a failed check and 77 (skipped) when ParaView is
missing, except under CI, where that fails.
"""
import os
import subprocess
import sys
import tempfile

from outside_check import fail, run_program, skip

ARRAYS = {"NodeVol": 1, "phi": 1, "rho": 1, "ef": 3}
VTK_DOUBLE = 11


def check_open(path):
    try:
        from paraview.simple import OpenDataFile
    except ImportError as e:
        skip("ParaView's Python modules are missing (Debian: paraview python3-paraview): %s" % e)
    reader = OpenDataFile(path)
    if reader is None:
        fail("ParaView found no reader for %s" % path)
    print("reader: %s (%s)" % (reader.GetXMLLabel(), reader.GetXMLName()))
    if reader.GetXMLName() != "XMLImageDataReader":
        fail("File > Open would use %s" % reader.GetXMLName())
    reader.UpdatePipeline()
    info = reader.GetDataInformation()
    points, bounds = info.GetNumberOfPoints(), info.GetBounds()
    print("%s, %d points, bounds %s" % (info.GetDataSetTypeAsString(), points, bounds))
    if points != 64 or bounds != (-1.0, 2.0, -1.0, 2.0, 0.0, 3.0):
        fail("unexpected grid")
    names = set(reader.PointData.keys())
    if names != set(ARRAYS):
        fail("point arrays are %s" % sorted(names))
    for name, comps in sorted(ARRAYS.items()):
        a = reader.PointData[name]
        ranges = [a.GetRange(c) for c in range(a.GetNumberOfComponents())]
        print("%s: %d components, ranges %s" % (name, a.GetNumberOfComponents(), ranges))
        if a.GetNumberOfComponents() != comps or a.GetDataType() != VTK_DOUBLE:
            fail("%s has the wrong shape or type" % name)
        want = [(0.125, 1.0)] if name == "NodeVol" else [(0.0, 0.0)] * comps
        if ranges != want:
            fail("%s ranges over %s, expected %s" % (name, ranges, want))


def check_picture(path, pvbatch, script, xvfb, folder):
    sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
    import with_xvfb
    png = os.path.join(folder, "nodevol.png")
    try:
        with with_xvfb.display(xvfb) as name:
            done = subprocess.run([pvbatch, script, path, png], capture_output=True, text=True,
                                  timeout=240, env=dict(os.environ, DISPLAY=name))
    except RuntimeError as e:
        fail(str(e))
    if done.returncode != 0 or not os.path.exists(png):
        fail("render script exited with %d:\n%s%s" % (done.returncode, done.stdout, done.stderr))
    from vtkmodules.vtkIOImage import vtkPNGReader
    reader = vtkPNGReader()
    reader.SetFileName(png)
    reader.Update()
    image = reader.GetOutput()
    width, height, _ = image.GetDimensions()
    comps = image.GetNumberOfScalarComponents()
    print("%s: %d x %d, %d components" % (png, width, height, comps))
    if (width, height) != (1000, 750) or comps < 3:
        fail("the picture is not 1000 x 750 RGB")
    scalars = image.GetPointData().GetScalars()
    # The colour map runs from blue (corner nodes) to red (interior nodes);
    # shading makes the spheres lighter and darker, so count by hue alone.
    blue = red = 0
    for n in range(0, width * height, 3):
        r, g, b = (scalars.GetComponent(n, c) for c in range(3))
        if b > r + 60 and b > g + 40:
            blue += 1
        elif r > b + 60 and r > g + 60:
            red += 1
    print("sampled pixels: %d blue, %d red" % (blue, red))
    if blue < 1000 or red < 300:
        fail("the nodes' colours are missing: is the picture blank?")


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("open", "picture"):
        fail(__doc__)
    with tempfile.TemporaryDirectory() as folder:
        path = run_program(sys.argv[2], folder)
        if sys.argv[1] == "open":
            check_open(path)
        else:
            if len(sys.argv) != 6:
                fail(__doc__)
            check_picture(path, sys.argv[3], sys.argv[4], sys.argv[5], folder)
    print("ok")


if __name__ == "__main__":
    main()
