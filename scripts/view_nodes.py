"""The view of the program's results file that the README's picture shows:
the nodes as spheres coloured by their volume, the box's outline, a colour
legend and the axes, on a white background. Run by ParaView at its start, in
the folder where the program ran, it opens that folder's results/fields.vti
in ParaView's window shown so, ready to rotate:

    paraview --script=scripts/view_nodes.py

A file that ParaView cannot read as the program's grid (missing, truncated,
corrupt, without a NodeVol array) is said in one line on the terminal and
the window stays empty. render_nodes.py imports open_nodes() and
show_nodes() from here for the picture.
"""
import contextlib
import os
import sys

from paraview.simple import (ColorBy, Delete, GetActiveViewOrCreate, GetColorTransferFunction,
                             Glyph, OpenDataFile, Outline, Render, RenameSource, Show)


@contextlib.contextmanager
def _quiet_stderr():
    """Sends what is written to standard error, C++ code's included, nowhere
    while it lasts."""
    sys.stderr.flush()
    saved = os.dup(2)
    try:
        with open(os.devnull, "w") as null:
            os.dup2(null.fileno(), 2)
        yield
    finally:
        sys.stderr.flush()
        os.dup2(saved, 2)
        os.close(saved)


class UnreadableResults(Exception):
    """The results file is not the program's grid as ParaView reads it."""


def open_nodes(path):
    """Opens `path` with ParaView's reader and returns the reader; raises
    UnreadableResults unless it read points and a NodeVol value for each."""
    if not os.path.isfile(path):
        raise UnreadableResults("%s not found" % os.path.abspath(path))
    data = None
    try:
        # VTK reports a broken file in several lines of its own on standard
        # error; the exception says it in one.
        with _quiet_stderr():
            try:
                data = OpenDataFile(path)
                if data is not None:
                    data.UpdatePipeline()
            except RuntimeError:
                pass
        if data is None:
            raise UnreadableResults("%s: ParaView has no reader for it" % path)
        points = data.GetDataInformation().GetNumberOfPoints()
        if points == 0:
            raise UnreadableResults("%s: no points read (a truncated or corrupt file?)" % path)
        if "NodeVol" not in data.PointData.keys():
            raise UnreadableResults("%s: no NodeVol array among its %d points" % (path, points))
        tuples = data.PointData["NodeVol"].GetNumberOfTuples()
        if tuples != points:
            raise UnreadableResults("%s: %d NodeVol values for %d points" % (path, tuples, points))
    except UnreadableResults:
        if data is not None:
            Delete(data)
        raise
    return data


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
    try:
        data = open_nodes(os.path.join("results", "fields.vti"))
    except UnreadableResults as e:
        # ParaView stays open, empty; the line shows on the terminal.
        sys.stderr.write("view_nodes.py: %s: start ParaView in the folder where the program ran\n"
                         % e)
        return
    RenameSource("fields.vti", data)
    view = GetActiveViewOrCreate("RenderView")
    show_nodes(data, view)
    Render(view)


# ParaView runs a --script file as the main module.
if __name__ == "__main__":
    main()
