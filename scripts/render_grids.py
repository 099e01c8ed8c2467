"""Renders a mixed-cell mesh (.vtu) or particles (.vtp) as ParaView draws
them into a PNG of 1000 x 750 pixels: the mesh's cells shrunk apart, each
coloured by its cell array `material`, with their edges; the particles as
points coloured by their array `charge`. Run with ParaView's pvbatch; where
there is no display, on one of its own:

    python3 scripts/with_xvfb.py pvbatch scripts/render_grids.py mesh.vtu docs/mesh.png

The files are those of docs/grids.md's examples. A file that cannot be
read, or a picture that cannot be written, ends the run with one line and
status 1; an earlier picture at the target stays as it was.
"""
import os
import sys

from paraview.simple import (ColorBy, CreateView, Delete, GetColorTransferFunction, OpenDataFile,
                             Render, ResetCamera, Show, Shrink)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_nodes import HEIGHT, WIDTH, place_for, save  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    kind = os.path.splitext(source)[1]
    if kind not in (".vtu", ".vtp") or not os.path.isfile(source):
        sys.exit("render_grids.py: %s is not a .vtu or .vtp file" % source)
    data = OpenDataFile(source)
    if data is None:
        sys.exit("render_grids.py: ParaView cannot open %s" % source)
    partial, why = place_for(target)
    if why:
        sys.exit("render_grids.py: " + why)
    view = CreateView("RenderView")
    view.ViewSize = [WIDTH, HEIGHT]
    view.OrientationAxesVisibility = 1
    if kind == ".vtu":
        shown = Show(Shrink(Input=data, ShrinkFactor=0.85), view)
        shown.SetRepresentationType("Surface With Edges")
        ColorBy(shown, ("CELLS", "material"))
        view.CameraPosition = [6, -5, 5]
        view.CameraViewUp = [0, 0, 1]
    else:
        shown = Show(data, view)
        shown.SetRepresentationType("Points")
        shown.PointSize = 4
        ColorBy(shown, ("POINTS", "charge"))
        view.CameraPosition = [3, -3, 4]
        view.CameraViewUp = [0, 0, 1]
    shown.SetScalarBarVisibility(view, True)
    GetColorTransferFunction("material" if kind == ".vtu" else "charge")
    ResetCamera(view)
    Render(view)
    why = save(view, partial, target)
    if why:
        Delete(view)
        del view
        sys.exit("render_grids.py: " + why)


if __name__ == "__main__":
    main()
