"""Runs the built program in a fresh folder and looks at its results file the
way a ParaView user does. Run with ParaView's pvpython.

usage: paraview_view.py open DOMAIN_EXE
       paraview_view.py picture DOMAIN_EXE PVBATCH RENDER_SCRIPT XVFB
       paraview_view.py window DOMAIN_EXE PARAVIEW VIEW_SCRIPT XVFB

open:    File > Open's reader for .vti must be the XML image-data reader and
         report the grid and the four arrays.
picture: the docs' render script, run by pvbatch on a display of its own
         (docs/with_xvfb.py), must write a PNG of its fixed size that shows
         the nodes in the colour map's colours; no X server is left behind.
window:  ParaView's window, started in the program's folder on the view
         script as the README says, on a display of its own with a first
         start's settings, must show that view: it saves it and exits.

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


def run_on_display(xvfb, docs, command, **kwargs):
    """Runs command on a display of its own (docs/with_xvfb.py); returns the
    finished process."""
    sys.path.insert(0, docs)
    import with_xvfb
    try:
        with with_xvfb.display(xvfb) as name:
            env = dict(kwargs.pop("env", os.environ), DISPLAY=name)
            return subprocess.run(command, capture_output=True, text=True, timeout=240, env=env,
                                  **kwargs)
    except RuntimeError as e:
        fail(str(e))


def check_image(png):
    """The picture of the README's view: 1000 x 750 RGB, with both ends of
    the colour map among its pixels."""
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


def check_picture(path, pvbatch, script, xvfb, folder):
    png = os.path.join(folder, "nodevol.png")
    done = run_on_display(xvfb, os.path.dirname(os.path.abspath(script)),
                          [pvbatch, script, path, png])
    if done.returncode != 0 or not os.path.exists(png):
        fail("render script exited with %d:\n%s%s" % (done.returncode, done.stdout, done.stderr))
    check_image(png)


# ParaView's window started on the view script, as the README's command
# starts it, then made to save its view and exit: ParaView runs the start
# script (--script) and then, as its test, a script of its own (--test-script)
# after which it exits (--exit).
GUI_START = """import os, runpy
runpy.run_path(%r, run_name="__main__")
from paraview.simple import GetActiveView, SaveScreenshot
SaveScreenshot(%r, GetActiveView(), ImageResolution=[1000, 750])
"""
GUI_TEST = "# Nothing more to do: the start script has saved the view.\n"
# A first start's settings, but for the Welcome dialog, which would wait
# for a click.
GUI_SETTINGS = '{"settings": {"GeneralSettings": {"ShowWelcomeDialog": 0}}}\n'


def check_window(paraview, script, xvfb, folder):
    png = os.path.join(folder, "window.png")
    settings = os.path.join(folder, "settings")
    os.makedirs(os.path.join(settings, "ParaView"))
    with open(os.path.join(settings, "ParaView", "ParaView-UserSettings.json"), "w") as f:
        f.write(GUI_SETTINGS)
    start, test = os.path.join(folder, "start.py"), os.path.join(folder, "test.py")
    with open(start, "w") as f:
        f.write(GUI_START % (os.path.abspath(script), png))
    with open(test, "w") as f:
        f.write(GUI_TEST)
    env = dict(os.environ, HOME=settings, XDG_CONFIG_HOME=settings)
    done = run_on_display(xvfb, os.path.dirname(os.path.abspath(script)),
                          [paraview, "--script=" + start, "--test-script=" + test, "--exit"],
                          cwd=folder, env=env)
    if done.returncode != 0 or not os.path.exists(png):
        fail("ParaView exited with %d and saved %s:\n%s%s"
             % (done.returncode, "its view" if os.path.exists(png) else "nothing",
                done.stdout, done.stderr))
    check_image(png)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("open", "picture", "window"):
        fail(__doc__)
    with tempfile.TemporaryDirectory() as folder:
        path = run_program(sys.argv[2], folder)
        if sys.argv[1] == "open":
            check_open(path)
        elif len(sys.argv) != 6:
            fail(__doc__)
        elif sys.argv[1] == "picture":
            check_picture(path, sys.argv[3], sys.argv[4], sys.argv[5], folder)
        else:
            check_window(sys.argv[3], sys.argv[4], sys.argv[5], folder)
    print("ok")


if __name__ == "__main__":
    main()
