"""Runs the built program in a fresh folder and looks at its results file the
way a ParaView user does. Run with ParaView's pvpython.

usage: paraview_view.py open DOMAIN_EXE
       paraview_view.py recipe DOMAIN_EXE
       paraview_view.py picture DOMAIN_EXE PVBATCH SCRIPTS_DIR XVFB
       paraview_view.py refusals DOMAIN_EXE PVBATCH SCRIPTS_DIR XVFB
       paraview_view.py window DOMAIN_EXE PARAVIEW SCRIPTS_DIR XVFB
       paraview_view.py displays DOMAIN_EXE PVPYTHON STRACE

open:     File > Open's reader for .vti must be the XML image-data reader and
          report the grid and the four arrays.
recipe:   the manual steps of docs/paraview.md, a Glyph filter with Glyph Mode All
          Points, must show a glyph on each of the 64 nodes.
picture:  the picture script (scripts/render_nodes.py), run by pvbatch on a
          display of its own (scripts/with_xvfb.py), must write a PNG of its
          fixed size that shows the nodes in the colour map's colours.
refusals: the picture script on a file it cannot show or a picture it
          cannot write must exit 1 with one line and leave an earlier
          picture as it was; the view script must say a broken file in one
          line; a display whose server never says it is ready must give up
          within its time and leave no server behind.
window:   ParaView's window, started in the program's folder on the view
          script as the README says, on a display of its own with a first
          start's settings, must show that view: it saves it and exits.

displays: pvpython, opening the file in this test's environment, must not
          try to reach any X display (as hwloc's GL component does, whose
          probe of another test's display that ends meanwhile kills it).

A failed check prints the tool's own output. Exits 0 on success, 1 on a
failed check and 77 (skipped) when ParaView is missing, except where the
build requires every tool, where it fails.
"""
import os
import subprocess
import sys
import tempfile
import time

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


def run_on_display(xvfb, scripts, command, **kwargs):
    """Runs command on a display of its own (scripts/with_xvfb.py); returns
    the finished process."""
    sys.path.insert(0, scripts)
    import with_xvfb
    try:
        with with_xvfb.display(xvfb) as name:
            env = dict(kwargs.pop("env", os.environ), DISPLAY=name)
            return subprocess.run(command, capture_output=True, text=True, timeout=240, env=env,
                                  **kwargs)
    except RuntimeError as e:
        fail(str(e))


def tool_output(done):
    """What a finished tool wrote, for a failed check's message."""
    return "exit status %d; its output:\n%s%s" % (done.returncode, done.stdout, done.stderr)


def check_image(png, done):
    """The picture of the README's view: 1000 x 750 RGB, with both ends of
    the colour map among its pixels; `done` is the tool that saved it."""
    from vtkmodules.vtkIOImage import vtkPNGReader
    reader = vtkPNGReader()
    reader.SetFileName(png)
    reader.Update()
    image = reader.GetOutput()
    width, height, _ = image.GetDimensions()
    comps = image.GetNumberOfScalarComponents()
    print("%s: %d x %d, %d components" % (png, width, height, comps))
    if (width, height) != (1000, 750) or comps < 3:
        fail("the picture is not 1000 x 750 RGB; the tool's %s" % tool_output(done))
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
        fail("the nodes' colours are missing: is the picture blank? The tool's %s"
             % tool_output(done))


def check_picture(path, pvbatch, scripts, xvfb, folder):
    png = os.path.join(folder, "nodevol.png")
    done = run_on_display(xvfb, scripts, [pvbatch, os.path.join(scripts, "render_nodes.py"),
                                          path, png])
    if done.returncode != 0 or not os.path.exists(png):
        fail("the picture script wrote %s; %s"
             % ("a picture" if os.path.exists(png) else "none", tool_output(done)))
    check_image(png, done)


def check_recipe(path):
    from paraview.simple import Glyph, OpenDataFile, Sphere
    glyphs = Glyph(Input=OpenDataFile(path), GlyphType="Sphere")
    sphere = Sphere(ThetaResolution=glyphs.GlyphType.ThetaResolution,
                    PhiResolution=glyphs.GlyphType.PhiResolution)
    sphere.UpdatePipeline()
    per_glyph = sphere.GetDataInformation().GetNumberOfPoints()

    def shown():
        glyphs.UpdatePipeline()
        return glyphs.GetDataInformation().GetNumberOfPoints() // per_glyph

    print("Glyph Mode %s (ParaView's default): %d glyphs" % (glyphs.GlyphMode, shown()))
    glyphs.GlyphMode = "All Points"
    count = shown()
    print("Glyph Mode All Points: %d glyphs" % count)
    if count != 64:
        fail("the glyph recipe of docs/paraview.md shows %d of the 64 nodes" % count)


def damaged(path, folder):
    """Files the picture script cannot show, from the program's file at
    `path`: name and path of each."""
    with open(path) as f:
        text = f.read()
    rows = {"truncated": text[:len(text) // 2],
            "corrupt": text.replace("0.125", "0.1x5", 1),
            "without NodeVol": text.replace('Name="NodeVol"', 'Name="Volume"')}
    for name, content in rows.items():
        row = os.path.join(folder, name.replace(" ", "-") + ".vti")
        with open(row, "w") as f:
            f.write(content)
        yield name, row


def expect_one_line(done, what):
    said = (done.stdout + done.stderr).strip()
    print("%s: exit status %d: %s" % (what, done.returncode, said))
    if done.returncode != 1 or len(said.splitlines()) != 1 or "Traceback" in said:
        fail("%s: expected status 1 and one line; %s" % (what, tool_output(done)))


def check_refusals(path, pvbatch, scripts, xvfb, folder):
    render = os.path.join(scripts, "render_nodes.py")
    earlier = os.path.join(folder, "earlier.png")
    for name, row in damaged(path, folder):
        with open(earlier, "wb") as f:
            f.write(b"an earlier picture")
        done = run_on_display(xvfb, scripts, [pvbatch, render, row, earlier])
        expect_one_line(done, "a %s file" % name)
        with open(earlier, "rb") as f:
            if f.read() != b"an earlier picture":
                fail("a %s file: the earlier picture was replaced" % name)
    nowhere = os.path.join(folder, "nowhere", "nodevol.png")
    a_folder = os.path.join(folder, "a-folder")
    os.mkdir(a_folder)
    for what, target in (("a target in a missing folder", nowhere),
                         ("a target that is a folder", a_folder)):
        done = run_on_display(xvfb, scripts, [pvbatch, render, path, target])
        expect_one_line(done, what)
    if os.path.exists(os.path.dirname(nowhere)) or os.listdir(a_folder):
        fail("an unwritable target left files behind")

    # The view script, run as ParaView's window runs it, in a folder with a
    # truncated file.
    import io
    import view_nodes
    os.makedirs(os.path.join(folder, "view", "results"))
    with open(os.path.join(folder, "view", "results", "fields.vti"), "w") as f, \
            open(dict(damaged(path, folder))["truncated"]) as g:
        f.write(g.read())
    said, old_stderr, old_dir = io.StringIO(), sys.stderr, os.getcwd()
    sys.stderr = said
    os.chdir(os.path.join(folder, "view"))
    try:
        view_nodes.main()
    finally:
        sys.stderr = old_stderr
        os.chdir(old_dir)
    print("the view script on a truncated file: %s" % said.getvalue().strip())
    if len(said.getvalue().splitlines()) != 1 or "no points read" not in said.getvalue():
        fail("the view script said %r" % said.getvalue())

    # A server that never says it is ready.
    import with_xvfb
    hang, pid_file = os.path.join(folder, "hang.sh"), os.path.join(folder, "hang.pid")
    with open(hang, "w") as f:
        f.write("#!/bin/sh\necho $$ > %s\nexec sleep 600\n" % pid_file)
    os.chmod(hang, 0o755)
    start = time.monotonic()
    try:
        with with_xvfb.display(hang, timeout=2):
            fail("a server that never said it was ready was taken as ready")
    except RuntimeError as e:
        print("a server that is never ready: %s (%.1f s)" % (e, time.monotonic() - start))
    if time.monotonic() - start > 20:
        fail("the wait for the server took %.1f s" % (time.monotonic() - start))
    with open(pid_file) as f:
        pid = int(f.read())
    try:
        os.kill(pid, 0)
        fail("the server that was never ready still runs (pid %d)" % pid)
    except ProcessLookupError:
        pass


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


def check_window(paraview, scripts, xvfb, folder):
    script = os.path.join(scripts, "view_nodes.py")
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
    done = run_on_display(xvfb, scripts,
                          [paraview, "--script=" + start, "--test-script=" + test, "--exit"],
                          cwd=folder, env=env)
    if done.returncode != 0 or not os.path.exists(png):
        fail("ParaView saved %s; %s"
             % ("its view" if os.path.exists(png) else "nothing", tool_output(done)))
    check_image(png, done)


def check_displays(path, pvpython, strace, folder):
    log = os.path.join(folder, "connect.log")
    script = "from paraview.simple import OpenDataFile\nOpenDataFile(%r).UpdatePipeline()\n" % path
    done = subprocess.run([strace, "-f", "-qq", "-e", "trace=connect", "-o", log,
                           pvpython, "-c", script], capture_output=True, text=True, timeout=240)
    if done.returncode != 0:
        fail("pvpython under strace: " + tool_output(done))
    with open(log) as f:
        calls = [line.strip() for line in f if "connect(" in line]
    x11 = [line for line in calls if "X11-unix" in line]
    print("%d connect calls, %d of them to X displays" % (len(calls), len(x11)))
    if x11:
        fail("pvpython tried X displays:\n" + "\n".join(x11[:10]))


def main():
    modes = ("open", "recipe", "picture", "refusals", "window", "displays")
    if len(sys.argv) < 3 or sys.argv[1] not in modes:
        fail(__doc__)
    mode = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        path = run_program(sys.argv[2], folder)
        if mode == "open":
            check_open(path)
        elif mode == "recipe":
            check_recipe(path)
        elif mode == "displays" and len(sys.argv) == 5:
            check_displays(path, sys.argv[3], sys.argv[4], folder)
        elif len(sys.argv) != 6:
            fail(__doc__)
        else:
            tool, scripts, xvfb = sys.argv[3:6]
            sys.path.insert(0, scripts)
            check = {"picture": check_picture, "refusals": check_refusals}.get(mode)
            if check:
                check(path, tool, scripts, xvfb, folder)
            else:
                check_window(tool, scripts, xvfb, folder)
    print("ok")


if __name__ == "__main__":
    main()
