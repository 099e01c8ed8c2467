"""A series that another tool began, continued by the library's TimeSeries
and opened in ParaView.

usage: pvpython other_collection.py CONTINUE_SERIES_EXE

ParaView's own collection writer (XMLPVDWriter, through SaveData) writes
three steps of a 3 x 2 x 1 grid, its files in a folder of their own; a
second collection lists the same three steps by hand in VTK's format as
another tool may write it (attributes in another order, group="", single
quotes, comments, tabs and CR LF line ends). The helper continues each with
two steps at times 3 and 4, and ParaView must then open each .pvd with the
times 0 to 4 and, at each, the array u at 10 times the time on all 6 nodes.

Exits 0 on success, 1 on a failed check and 77 (skipped) when ParaView's
modules are missing, except where the build requires every tool.
"""
import os
import subprocess
import sys
import tempfile

from outside_check import fail, skip

TIMES = [0.0, 1.0, 2.0, 3.0, 4.0]

HAND_WRITTEN = (
    "<?xml version='1.0' encoding='UTF-8'?>\r\n"
    "<!-- begun by another tool -->\r\n"
    "<VTKFile version='0.1' byte_order='LittleEndian' type='Collection'>\r\n"
    "\t<Collection>\r\n"
    "%s"
    "\t</Collection>\r\n"
    "</VTKFile>\r\n")


def continue_series(exe, pvd):
    done = subprocess.run([os.path.abspath(exe), pvd], capture_output=True, text=True, timeout=60)
    if done.returncode != 0 or done.stdout:
        fail("continuing %s: exit %d, %s%s" % (os.path.basename(pvd), done.returncode, done.stdout,
                                              done.stderr))


def check_opened(pvd):
    from paraview.simple import Delete, OpenDataFile, servermanager
    reader = OpenDataFile(pvd)
    if reader is None:
        fail("ParaView does not open %s" % pvd)
    times = list(reader.TimestepValues)
    if times != TIMES:
        fail("%s: TimestepValues %r, expected %r" % (os.path.basename(pvd), times, TIMES))
    for time in TIMES:
        reader.UpdatePipeline(time)
        data = servermanager.Fetch(reader)
        a = data.GetPointData().GetArray("u")
        if a is None or a.GetNumberOfTuples() != 6 or a.GetRange() != (10 * time, 10 * time):
            fail("%s at time %r: u is %s, expected %r at 6 nodes" % (
                os.path.basename(pvd), time, None if a is None else a.GetRange(), 10 * time))
    Delete(reader)
    print("%s: ParaView reads the times %r, each step's u" % (os.path.basename(pvd), times))


def main():
    if len(sys.argv) != 2:
        fail(__doc__)
    try:
        from paraview.simple import OpenDataFile, SaveData
        from vtkmodules.vtkCommonDataModel import vtkImageData
        from vtkmodules.vtkCommonCore import vtkDoubleArray
        from vtkmodules.vtkIOXML import vtkXMLImageDataWriter
    except ImportError as e:
        skip("ParaView's Python modules are missing (Debian: paraview python3-paraview): %s" % e)
    with tempfile.TemporaryDirectory() as folder:
        inputs = []
        for k in range(3):
            image = vtkImageData()
            image.SetDimensions(3, 2, 1)
            u = vtkDoubleArray()
            u.SetName("u")
            for _ in range(6):
                u.InsertNextValue(10.0 * k)
            image.GetPointData().AddArray(u)
            writer = vtkXMLImageDataWriter()
            writer.SetFileName(os.path.join(folder, "in_%d.vti" % k))
            writer.SetInputData(image)
            if writer.Write() != 1:
                fail("VTK did not write in_%d.vti" % k)
            inputs.append(writer.GetFileName())

        # ParaView's writer: a file series opened as one source of three times.
        pvd = os.path.join(folder, "tool.pvd")
        SaveData(pvd, OpenDataFile(inputs), WriteTimeSteps=1)
        text = open(pvd).read()
        print("ParaView wrote:\n" + text)
        if text.count("<DataSet") != 3:
            fail("ParaView's collection does not list three steps")
        continue_series(sys.argv[1], pvd)
        check_opened(pvd)

        hand = os.path.join(folder, "hand.pvd")
        steps = "".join("\t\t<!-- step %d --><DataSet file='in_%d.vti' group='' part='0'\r\n"
                        "\t\t\ttimestep='%d' />\r\n" % (k, k, k) for k in range(3))
        with open(hand, "w", newline="") as f:
            f.write(HAND_WRITTEN % steps)
        continue_series(sys.argv[1], hand)
        check_opened(hand)
        listed = sorted(os.listdir(folder))
        for name in ("hand_000000.vti", "hand_000001.vti", "tool_000000.vti", "tool_000001.vti"):
            if name not in listed:
                fail("no %s beside the collections: %r" % (name, listed))
    print("ok")


if __name__ == "__main__":
    main()
