"""Renders what a user sees of the program's results file in ParaView: the
nodes as spheres coloured by their volume, the box's outline, a colour legend
and the axes. Run with ParaView's pvbatch (under xvfb-run where there is no
display):

    pvbatch docs/render_nodes.py results/fields.vti docs/nodevol.png
"""
import sys

from paraview.simple import (ColorBy, CreateView, GetColorTransferFunction, Glyph,
                             OpenDataFile, Outline, SaveScreenshot, Show)

WIDTH, HEIGHT = 1000, 750


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    data = OpenDataFile(source)
    view = CreateView("RenderView")
    view.ViewSize = [WIDTH, HEIGHT]
    view.OrientationAxesVisibility = 1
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
    view.OrientationAxesLabelColor = [0.0, 0.0, 0.0]

    view.CameraPosition = [8.0, -5.5, 5.0]
    view.CameraFocalPoint = [0.5, 0.5, 1.5]
    view.CameraViewUp = [0.0, 0.0, 1.0]
    view.ResetCamera()
    SaveScreenshot(target, view, ImageResolution=[WIDTH, HEIGHT])


if __name__ == "__main__":
    main()
