"""Renders what a user sees of the program's results file in ParaView (the
view of view_nodes.py) into a PNG of 1000 x 750 pixels. Run with ParaView's
pvbatch; where there is no display, on one of its own:

    python3 docs/with_xvfb.py pvbatch docs/render_nodes.py results/fields.vti nodevol.png
"""
import os
import sys

from paraview.simple import CreateView, OpenDataFile, SaveScreenshot

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from view_nodes import show_nodes  # noqa: E402

WIDTH, HEIGHT = 1000, 750


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    view = CreateView("RenderView")
    view.ViewSize = [WIDTH, HEIGHT]
    show_nodes(OpenDataFile(source), view)
    SaveScreenshot(target, view, ImageResolution=[WIDTH, HEIGHT])


if __name__ == "__main__":
    main()
