"""The view of the program's results file that the README's picture shows:
the nodes as spheres coloured by their volume, the box's outline, a colour
legend and the axes, on a white background. Run by ParaView at its start, in
the folder where the program ran, it opens that folder's results/fields.vti
in ParaView's window shown so, ready to rotate:

    paraview --script=docs/view_nodes.py

render_nodes.py imports show_nodes() from here for the picture.
"""
import os
import sys

from paraview.simple import (ColorBy, GetActiveViewOrCreate, GetColorTransferFunction, Glyph,
                             OpenDataFile, Outline, Render, RenameSource, Show)


def show_nodes(data, view):
    """Shows the image data `data` (a reader) in the render view `view`."""
    view.OrientationAxesVisibility = 1
    view.OrientationAxesLabelColor = [0.0, 0.0, 0.0]
    view.Background = [1.0, 1.0, 1.0]
    # ParaView 5.11 takes the background above only when the palette is off.
    if hasattr(view, "UseColorPaletteForBackground"):
        view.UseColorPaletteForBackground = 0

    outline = Show(Outline(Input=data), view)
    outline.DiffuseColor = outline.AmbientColor = [0.2, 0.2, 0.2]
    outline.LineWidth = 2.0

    spheres = Glyph(Input=data, GlyphType="Sphere")
    spheres.ScaleArray = ["POINTS", "No scale array"]
    spheres.ScaleFactor = 0.35
    spheres.GlyphMode = "All Points"
    shown = Show(spheres, view)
    ColorBy(shown, ("POINTS", "NodeVol"))
    lut = GetColorTransferFunction("NodeVol")
    lut.RescaleTransferFunction(0.125, 1.0)
    shown.SetScalarBarVisibility(view, True)
    bar = shown.GetScalarBar(view) if hasattr(shown, "GetScalarBar") else None
    if bar is None:
        from paraview.simple import GetScalarBar
        bar = GetScalarBar(lut, view)
    bar.Title = "NodeVol"
    bar.ComponentTitle = ""
    bar.TitleColor = bar.LabelColor = [0.0, 0.0, 0.0]
    bar.AutomaticLabelFormat = 0
    bar.LabelFormat = bar.RangeLabelFormat = "%.3g"
    bar.ScalarBarLength = 0.5

    view.CameraPosition = [8.0, -5.5, 5.0]
    view.CameraFocalPoint = [0.5, 0.5, 1.5]
    view.CameraViewUp = [0.0, 0.0, 1.0]
    view.ResetCamera()


def main():
    path = os.path.join("results", "fields.vti")
    if not os.path.exists(path):
        # ParaView stays open, empty; the line shows on the terminal.
        sys.stderr.write("view_nodes.py: %s not found: start ParaView in the folder where the "
                         "program ran\n" % os.path.abspath(path))
        return
    data = OpenDataFile(path)
    RenameSource("fields.vti", data)
    view = GetActiveViewOrCreate("RenderView")
    show_nodes(data, view)
    Render(view)


# ParaView runs a --script file as the main module.
if __name__ == "__main__":
    main()
