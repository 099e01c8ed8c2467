"""Renders what a user sees of the program's results file in ParaView (the
view of view_nodes.py) into a PNG of 1000 x 750 pixels. Run with ParaView's
pvbatch; where there is no display, on one of its own:

    python3 scripts/with_xvfb.py pvbatch scripts/render_nodes.py results/fields.vti nodevol.png

A file that cannot be read as the program's grid, or a picture that cannot
be written, ends the run with one line and status 1; the picture is written
beside the target and put in its place only once whole, so that a failed
run leaves an earlier picture as it was.
"""
import os
import sys
import tempfile

from paraview.simple import CreateView, Delete, SaveScreenshot

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from view_nodes import UnreadableResults, open_nodes, show_nodes  # noqa: E402

WIDTH, HEIGHT = 1000, 750


def place_for(target):
    """A fresh file beside `target` that the picture is written to first, and
    None, or None and why `target` cannot be written."""
    if os.path.isdir(target):
        return None, "cannot write %s: it is a folder" % target
    try:
        handle, partial = tempfile.mkstemp(suffix=".png", prefix=".render-",
                                           dir=os.path.dirname(os.path.abspath(target)))
    except OSError as e:
        return None, "cannot write %s: %s" % (target, e.strerror)
    os.close(handle)
    return partial, None


def save(view, partial, target):
    """Saves the view into `partial` and puts it in place of `target`;
    returns why it could not, or None."""
    try:
        SaveScreenshot(partial, view, ImageResolution=[WIDTH, HEIGHT])
        if os.path.getsize(partial) == 0:
            return "ParaView wrote no picture for %s" % target
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(partial, 0o666 & ~umask)
        os.replace(partial, target)
    except OSError as e:
        return "cannot write %s: %s" % (target, e.strerror)
    finally:
        if os.path.exists(partial):
            os.remove(partial)
    return None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    try:
        data = open_nodes(source)
    except UnreadableResults as e:
        sys.exit("render_nodes.py: %s" % e)
    # Before the rendering, so that an unwritable target costs no time.
    partial, why = place_for(target)
    if why:
        sys.exit("render_nodes.py: " + why)
    view = CreateView("RenderView")
    view.ViewSize = [WIDTH, HEIGHT]
    show_nodes(data, view)
    why = save(view, partial, target)
    if why:
        # The view goes first: pvbatch ending on an exception with a view
        # still open fails again in X (GLXBadContext).
        Delete(view)
        del view
        sys.exit("render_nodes.py: " + why)


if __name__ == "__main__":
    main()
