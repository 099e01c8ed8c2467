"""Opens the flat World (8 x 8 x 1 nodes over (0, 0, 0) - (1, 1, 0)) in
ParaView as File > Open does, written in the ascii and the raw encoding: it
must span the unit square, bounds (0, 1, 0, 1, 0, 0), with finite node
volumes that add up to its area, 1. Run with ParaView's pvpython.

usage: flat_world.py FLAT_WORLD_EXE

The ascii file's spacing has 6 digits (0.142857), so its bounds and sum are
compared within 1e-5; the raw file's spacing is exact.
"""
import math
import os
import subprocess
import sys
import tempfile

from outside_check import fail, skip


def check(exe, encoding, folder, tolerance):
    path = os.path.join(folder, "flat_%s.vti" % encoding)
    done = subprocess.run([exe, encoding, path], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        fail("%s exited with %d: %s%s" % (exe, done.returncode, done.stdout, done.stderr))
    from paraview.simple import OpenDataFile, servermanager
    reader = OpenDataFile(path)
    if reader is None:
        fail("ParaView found no reader for %s" % path)
    reader.UpdatePipeline()
    info = reader.GetDataInformation()
    bounds = info.GetBounds()
    data = servermanager.Fetch(reader)
    vol = data.GetPointData().GetArray("NodeVol")
    if vol is None:
        fail("%s: no NodeVol array" % encoding)
    values = [vol.GetValue(n) for n in range(vol.GetNumberOfTuples())]
    total = sum(values)
    print("%s: %d points, bounds %s, NodeVol sums to %r" % (encoding, info.GetNumberOfPoints(),
                                                             bounds, total))
    want = (0.0, 1.0, 0.0, 1.0, 0.0, 0.0)
    if info.GetNumberOfPoints() != 64 or any(abs(b - w) > tolerance
                                              for b, w in zip(bounds, want)):
        fail("%s: bounds %s, expected %s; the file:\n%s"
             % (encoding, bounds, want, open(path, "rb").read()[:400]))
    if not all(math.isfinite(v) and v > 0 for v in values) or abs(total - 1.0) > tolerance:
        fail("%s: NodeVol %s sums to %r, expected 1" % (encoding, values, total))


def main():
    if len(sys.argv) != 2:
        fail(__doc__)
    try:
        import paraview.simple  # noqa: F401
    except ImportError as e:
        skip("ParaView's Python modules are missing (Debian: paraview python3-paraview): %s" % e)
    with tempfile.TemporaryDirectory() as folder:
        check(sys.argv[1], "ascii", folder, 1e-5)
        check(sys.argv[1], "raw", folder, 1e-12)
    print("ok")


if __name__ == "__main__":
    main()
