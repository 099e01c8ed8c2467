"""Has the parallel consumer write its own z-slabs and its parallel series
under mpirun, and opens them in ParaView (run with pvpython).

usage: pvpython read_parallel.py MPIRUN CONSUMER blocks|series|other

blocks: slabs.pvti of 4 ranks opens with ParaView's parallel image reader,
        the whole extent, and every array's range and components as the
        consumer made them.
series: run.pvd, 3 steps and a restart at t = 0.5, opens with its
        TimestepValues [0, 0.5], and step 1's arrays hold the restart's
        values.
other:  a .pvd written by hand as another tool may write VTK's collection
        format (attributes in another order, group="", single quotes, a
        comment, tabs), listing slabs.pvti at t = 0, continued by the
        consumer's ParallelTimeSeries with step 1 at t = 1, opens with its
        TimestepValues [0, 1] and each step's arrays.

Exits 0 on success, 1 on a failed check and 77 (skipped) when ParaView's
Python modules are missing, except where the build requires every tool.
"""
import os
import subprocess
import sys
import tempfile

from outside_check import fail, skip

NX, NY, NZ = 9, 7, 13


def ranges(step):
    """Each array's centring, components and range over its tuples (of the
    first component, as ParaView's range of component 0)."""
    nodes = NX * NY * NZ
    cells = (NX - 1) * (NY - 1) * (NZ - 1)
    u8 = [(n + step) % 256 for n in range(cells)]
    return {
        "f64": ("point", 1, (step, 0.1 * (nodes - 1) + step)),
        "f32 <3>": ("point", 3, (step, (nodes - 1) / 3 + step)),
        "i64": ("point", 1, (-(1 << 40) + step, (nodes - 1) * 1000003 - (1 << 40) + step)),
        "i32": ("cell", 1, (-7 * (cells - 1) + step, step)),
        "u8": ("cell", 2, (min(u8), max(u8))),
    }


def consumer(mpi, exe, args, folder):
    # Without pvpython's own MPI session, which the job would take for its own.
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("OMPI_", "PMIX_", "OPAL_", "PRTE_"))}
    done = subprocess.run([mpi, "--allow-run-as-root", "--oversubscribe", "-np", "4", exe] + args,
                          cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=60, env=env)
    if done.returncode != 0:
        fail("the consumer exited with %d:\n%s%s" % (done.returncode, done.stdout, done.stderr))


def check_arrays(reader, step):
    for name, (centring, comps, want) in ranges(step).items():
        arrays = reader.PointData if centring == "point" else reader.CellData
        if name not in arrays.keys():
            fail("ParaView shows no %s array %r (it shows %s)" % (centring, name, arrays.keys()))
        a = arrays[name]
        if a.GetNumberOfComponents() != comps:
            fail("%s has %d components" % (name, a.GetNumberOfComponents()))
        got = a.GetRange(0)
        # Float32's values are within its precision of the double's.
        if abs(got[0] - want[0]) > 1e-6 * max(1, abs(want[0])) or \
                abs(got[1] - want[1]) > 1e-6 * max(1, abs(want[1])):
            fail("%s ranges over %s, expected %s" % (name, got, want))
        print("%-8s %s data, %d components, range %s" % (name, centring, comps, got))


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("blocks", "series", "other"):
        fail(__doc__)
    mpi, exe, mode = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    try:
        from paraview.simple import OpenDataFile
    except ImportError as e:
        skip("ParaView's Python modules are missing (Debian: paraview python3-paraview): %s" % e)
    with tempfile.TemporaryDirectory() as folder:
        if mode == "blocks":
            consumer(mpi, exe, ["slabs", "slabs.pvti", "raw"], folder)
            reader = OpenDataFile(os.path.join(folder, "slabs.pvti"))
            if reader is None or reader.GetXMLName() != "XMLPImageDataReader":
                fail("ParaView opens slabs.pvti with %s" % (reader and reader.GetXMLName()))
            reader.UpdatePipeline()
            extent = tuple(reader.GetDataInformation().GetExtent())
            if extent != (0, NX - 1, 0, NY - 1, 0, NZ - 1):
                fail("extent %s" % (extent,))
            check_arrays(reader, 0)
        elif mode == "other":
            consumer(mpi, exe, ["slabs", "slabs.pvti", "raw"], folder)
            with open(os.path.join(folder, "tool.pvd"), "w") as f:
                f.write("<?xml version='1.0'?>\n<!-- begun by another tool -->\n"
                        "<VTKFile version='1.0' type='Collection'>\n\t<Collection>\n"
                        "\t\t<DataSet file='slabs.pvti' group='' part='0' timestep='0'/>\n"
                        "\t</Collection>\n</VTKFile>\n")
            consumer(mpi, exe, ["continue", "tool.pvd"], folder)
            if not os.path.exists(os.path.join(folder, "tool_000000.pvti")):
                fail("the continued series has no tool_000000.pvti: %s" % sorted(os.listdir(folder)))
            reader = OpenDataFile(os.path.join(folder, "tool.pvd"))
            if reader is None:
                fail("ParaView does not open tool.pvd")
            times = list(reader.TimestepValues)
            if times != [0.0, 1.0]:
                fail("TimestepValues %r, expected [0.0, 1.0]" % times)
            for step in (0, 1):
                reader.UpdatePipeline(float(step))
                check_arrays(reader, step)
        else:
            consumer(mpi, exe, ["series", "run.pvd"], folder)
            reader = OpenDataFile(os.path.join(folder, "run.pvd"))
            if reader is None:
                fail("ParaView does not open run.pvd")
            times = list(reader.TimestepValues)
            if times != [0.0, 0.5]:
                fail("TimestepValues %r, expected [0.0, 0.5]" % times)
            reader.UpdatePipeline(0.5)
            check_arrays(reader, 7)
    print("ok")


if __name__ == "__main__":
    main()
