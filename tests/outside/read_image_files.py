"""Has the image_files helper write the general writer's files and reads
them the way outside readers do.

usage: read_image_files.py table|separate|time|lonetime|names|xml|series IMAGE_FILES_EXE

table:  VTK's vtkXMLImageDataReader must give every file of the table (ten
        types, point and cell data, four encodings) its extent, origin and
        spacing bit for bit, and each array its name, its type, its number
        of components and every value bit for bit, ascii included, except
        that VTK 9.2's ascii parser reads the text -inf as +inf.
separate: the same for the files of an array given as separate
        components, on 1 and 4 threads: one array of three components,
        its tuples interleaved.
time:   VTK must read each series step's field data (CYCLE, history and
        the series' TimeValue) value for value, and take TimeValue as the
        time of the file read alone (its TIME_STEPS), in every encoding.
lonetime: ParaView (pvpython) must show a step's time for its file opened
        alone.
names:  VTK must read back every escaped name exactly, in every encoding.
xml:    the ascii and base64 files must be well-formed XML whose attributes
        give back the names and the geometry's text.
series: ParaView (run with pvpython) must open series/run.pvd with the
        steps' times, after the restart, and give each step's array.

Exits 0 on success, 1 on a failed check and 77 (skipped) when the reader is
missing, except where the build requires every tool.
"""
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from outside_check import fail, skip

COUNTS = (4, 3, 2)
ORIGIN = (0.1, -1.0 / 3, 2.0)
SPACING = (0.7, 1e-3 / 3, 1e22)
ARRAYS = [("one", 1), ("three", 3), ("nine", 9)]
# numpy's name of each type, and the width of its values.
TYPES = {"Float64": ("float64", 8), "Float32": ("float32", 4), "Int32": ("int32", 4),
         "Int64": ("int64", 8), "UInt8": ("uint8", 1), "Int8": ("int8", 1), "Int16": ("int16", 2),
         "UInt16": ("uint16", 2), "UInt32": ("uint32", 4), "UInt64": ("uint64", 8)}
# -inf's bits, and +inf's, that VTK 9.2's ascii parser reads it as.
MINUS_INF = {8: (0xfff0000000000000, 0x7ff0000000000000), 4: (0xff800000, 0x7f800000)}
# The series' times and values after the restart at 0.25.
SERIES = [(0.0, 0), (0.1, 1), (0.2, 2), (0.25, 10), (0.35, 11)]


def write_files(exe, folder):
    done = subprocess.run([os.path.abspath(exe), folder], capture_output=True, timeout=120)
    if done.returncode != 0:
        fail("image_files exited with %d: %s" % (done.returncode, done.stderr.decode()))
    rows = []
    for line in open(os.path.join(folder, "manifest.txt")):
        name, type_, centring, encoding, status = line.split()
        rows.append({"name": name, "type": type_, "centring": centring, "encoding": encoding,
                     "status": status, "path": os.path.join(folder, name + ".vti")})
    table = [r for r in rows if not r["name"].startswith("separate-")]
    if len(table) != 10 * 2 * 6 + 3 * 2 or len(rows) - len(table) != 4 * 2 * 6 * 2:
        fail("the manifest lists %d table files and %d of separate components, expected 126 and 96"
             % (len(table), len(rows) - len(table)))
    return rows


def bits(data, width):
    code = {8: "Q", 4: "I", 2: "H", 1: "B"}[width]
    return list(struct.unpack("=%d%s" % (len(data) // width, code), data))


def reader_of(path):
    from vtkmodules.vtkIOXML import vtkXMLImageDataReader
    reader = vtkXMLImageDataReader()
    reader.SetFileName(path)
    reader.Update()
    if reader.GetErrorCode() != 0:
        fail("%s: reader error code %d" % (path, reader.GetErrorCode()))
    return reader.GetOutput()


def import_vtk():
    try:
        from vtkmodules.util.numpy_support import vtk_to_numpy
        import vtkmodules.vtkIOXML  # noqa: F401
    except ImportError as e:
        skip("VTK's Python reader is not installed (Debian: python3-paraview or python3-vtk9): %s" % e)
    return vtk_to_numpy


def check_geometry(name, img, counts=COUNTS):
    if img.GetExtent() != (0, counts[0] - 1, 0, counts[1] - 1, 0, counts[2] - 1):
        fail("%s: extent %s" % (name, img.GetExtent()))
    if img.GetOrigin() != ORIGIN or img.GetSpacing() != SPACING:
        fail("%s: origin %r spacing %r, expected %r %r" % (
            name, img.GetOrigin(), img.GetSpacing(), ORIGIN, SPACING))


def check_rows(rows, arrays, counts):
    """Each written row's file: its geometry, only its centring's arrays,
    each of its name, type, components and tuples, every value bit for bit
    (in ascii, -inf may read as +inf)."""
    vtk_to_numpy = import_vtk()
    refused = 0
    for row in rows:
        if row["status"] != "written":
            refused += 1
            continue
        img = reader_of(row["path"])
        check_geometry(row["name"], img, counts)
        data = img.GetCellData() if row["centring"] == "cell" else img.GetPointData()
        other = img.GetPointData() if row["centring"] == "cell" else img.GetCellData()
        tuples = img.GetNumberOfCells() if row["centring"] == "cell" else img.GetNumberOfPoints()
        names = [data.GetArrayName(i) for i in range(data.GetNumberOfArrays())]
        if names != [n for n, _ in arrays] or other.GetNumberOfArrays() != 0:
            fail("%s: %s arrays %s, %d of the other centring" % (
                row["name"], row["centring"], names, other.GetNumberOfArrays()))
        dtype, width = TYPES[row["type"]]
        for name, comps in arrays:
            a = data.GetArray(name)
            got = vtk_to_numpy(a)
            if str(got.dtype) != dtype or a.GetNumberOfComponents() != comps:
                fail("%s: %s is %s of %d components, expected %s of %d" % (
                    row["name"], name, got.dtype, a.GetNumberOfComponents(), dtype, comps))
            if a.GetNumberOfTuples() != tuples:
                fail("%s: %s has %d tuples, expected %d" % (row["name"], name, a.GetNumberOfTuples(), tuples))
            want = bits(open(row["path"][:-4] + "." + name + ".bin", "rb").read(), width)
            have = bits(got.reshape(-1).tobytes(), width)
            if row["encoding"] == "ascii" and dtype.startswith("float"):
                minus, plus = MINUS_INF[width]
                have = [minus if h == plus and w == minus else h for w, h in zip(want, have)] + have[len(want):]
            if have != want:
                first = next(i for i, (w, h) in enumerate(zip(want, have)) if w != h) if len(want) == len(have) else -1
                fail("%s: %s differs (%d values, %d expected; first difference at %d: %x, expected %x)" % (
                    row["name"], name, len(have), len(want), first, have[first], want[first]))
        print("%-36s %s %s data, %d tuples, every value bit for bit" % (
            row["name"], row["type"], row["centring"], tuples))
    if refused:
        print("compressor not built: %d requests refused" % refused)
    print("ok")


def check_table(exe, folder):
    rows = write_files(exe, folder)
    check_rows([r for r in rows if not r["name"].startswith("separate-")], ARRAYS, COUNTS)


def check_separate(exe, folder):
    rows = write_files(exe, folder)
    check_rows([r for r in rows if r["name"].startswith("separate-")], [("E", 3)], (40, 30, 20))


def time_steps(folder):
    steps = []
    for line in open(os.path.join(folder, "time.txt")):
        path, time, cycle = line.split()
        steps.append((path, float(time), int(cycle)))
    return steps


HISTORY = [1.5, -2.0, 1e-300, 0.1 + 0.2, 7.0, -0.0]


def check_time(exe, folder):
    vtk_to_numpy = import_vtk()
    from vtkmodules.vtkIOXML import vtkXMLImageDataReader
    from vtkmodules.vtkCommonExecutionModel import vtkStreamingDemandDrivenPipeline
    write_files(exe, folder)
    steps = time_steps(folder)
    if len(steps) < 6:
        fail("time.txt lists %d steps" % len(steps))
    for path, time, cycle in steps:
        reader = vtkXMLImageDataReader()
        reader.SetFileName(path)
        reader.UpdateInformation()
        info = reader.GetOutputInformation(0)
        key = vtkStreamingDemandDrivenPipeline.TIME_STEPS()
        got = info.Get(key) if info.Has(key) else None
        if got != (time,):
            fail("%s: TIME_STEPS %r, expected (%r,)" % (path, got, time))
        fd = reader_of(path).GetFieldData()
        names = [fd.GetArrayName(i) for i in range(fd.GetNumberOfArrays())]
        if names != ["CYCLE", "history", "TimeValue"]:
            fail("%s: field data %s" % (path, names))
        checks = [("CYCLE", "int32", 1, [cycle]), ("history", "float64", 2, HISTORY),
                  ("TimeValue", "float64", 1, [time])]
        for name, dtype, comps, want in checks:
            a = fd.GetArray(name)
            got = vtk_to_numpy(a).reshape(-1)
            if str(got.dtype) != dtype or a.GetNumberOfComponents() != comps or \
                    [struct.pack("=d", float(v)) for v in got] != [struct.pack("=d", float(v)) for v in want]:
                fail("%s: %s is %s %s of %d components, expected %s %s of %d" % (
                    path, name, got.dtype, list(got), a.GetNumberOfComponents(), dtype, want, comps))
        print("%-40s time %r, cycle %d, its field data value for value" % (
            os.path.relpath(path, folder), time, cycle))
    print("ok")


def check_lone_time(exe, folder):
    try:
        from paraview.simple import OpenDataFile, GetTimeKeeper
    except ImportError as e:
        skip("ParaView's Python modules are missing (Debian: paraview python3-paraview): %s" % e)
    write_files(exe, folder)
    for path, time, _ in time_steps(folder):
        reader = OpenDataFile(path)
        if reader is None:
            fail("ParaView does not open %s" % path)
        values = reader.TimestepValues
        values = list(values) if hasattr(values, "__len__") else [values]
        shown = list(GetTimeKeeper().TimestepValues)
        if values != [time] or time not in shown:
            fail("%s: TimestepValues %r, the time keeper's %r, expected %r" % (path, values, shown, time))
        print("%-40s opened alone: time %r" % (os.path.relpath(path, folder), values[0]))
    print("ok")


def expected_names(folder):
    return [bytes.fromhex(line.strip()).decode("utf-8") for line in open(os.path.join(folder, "names.txt"))]


def names_files(folder):
    files = [os.path.join(folder, "names-%s.vti" % e)
             for e in ("ascii", "base64", "raw", "zlib", "lz4", "lzma")]
    return [f for f in files if os.path.exists(f)]


def check_names(exe, folder):
    import_vtk()
    write_files(exe, folder)
    want = expected_names(folder)
    for path in names_files(folder):
        pd = reader_of(path).GetPointData()
        got = [pd.GetArrayName(i) for i in range(pd.GetNumberOfArrays())]
        if got != want:
            fail("%s: names %r, expected %r" % (os.path.basename(path), got, want))
        print("%-18s %d names read back as written" % (os.path.basename(path), len(got)))
    print("ok")


def check_xml(exe, folder):
    rows = write_files(exe, folder)
    want = expected_names(folder)
    checked = 0
    for path in [r["path"] for r in rows if r["encoding"] in ("ascii", "base64")] + [
            f for f in names_files(folder) if f.endswith(("ascii.vti", "base64.vti"))]:
        try:
            root = ET.parse(path).getroot()
        except ET.ParseError as e:
            fail("%s: not well-formed XML: %s" % (os.path.basename(path), e))
        image = root.find("ImageData")
        if image.get("Origin") != "0.1 -0.3333333333333333 2" or \
                image.get("Spacing") != "0.7 0.0003333333333333333 1e+22":
            fail("%s: Origin %r Spacing %r" % (path, image.get("Origin"), image.get("Spacing")))
        if "names-" in path:
            got = [a.get("Name") for a in root.iter("DataArray")]
            if got != want:
                fail("%s: names %r, expected %r" % (os.path.basename(path), got, want))
        checked += 1
    # The ascii table's text read back by Python, -inf with its sign: every
    # Float64 and integer value bit for bit.
    exact = 0
    for row in rows:
        if row["encoding"] != "ascii" or row["name"].startswith("separate-") or row["type"] == "Float32":
            continue
        dtype, width = TYPES[row["type"]]
        code = {"Float64": "d", "Int8": "b", "Int16": "h", "Int32": "i", "Int64": "q", "UInt8": "B",
                "UInt16": "H", "UInt32": "I", "UInt64": "Q"}[row["type"]]
        parse = float if row["type"] == "Float64" else int
        for a in ET.parse(row["path"]).getroot().iter("DataArray"):
            text = struct.pack("=%d%s" % (len(a.text.split()), code), *[parse(t) for t in a.text.split()])
            if text != open(row["path"][:-4] + "." + a.get("Name") + ".bin", "rb").read():
                fail("%s: the text of %s does not read back as written" % (row["name"], a.get("Name")))
            exact += 1
    print("%d ascii and base64 files are well-formed XML with their names and geometry" % checked)
    print("%d ascii arrays read back from their text bit for bit, -inf included" % exact)
    print("ok")


def check_series(exe, folder):
    try:
        from paraview.simple import OpenDataFile, servermanager
    except ImportError as e:
        skip("ParaView's Python modules are missing (Debian: paraview python3-paraview): %s" % e)
    write_files(exe, folder)
    series = os.path.join(folder, "series")
    files = sorted(os.listdir(series))
    want_files = ["run.pvd"] + ["run_%06d.vti" % n for n in range(5)]
    if files != want_files:
        fail("series folder holds %s, expected %s" % (files, want_files))
    reader = OpenDataFile(os.path.join(series, "run.pvd"))
    if reader is None:
        fail("ParaView does not open run.pvd")
    times = list(reader.TimestepValues)
    if times != [t for t, _ in SERIES]:
        fail("TimestepValues %r, expected %r" % (times, [t for t, _ in SERIES]))
    for time, value in SERIES:
        reader.UpdatePipeline(time)
        data = servermanager.Fetch(reader)
        a = data.GetPointData().GetArray("step")
        if a is None or a.GetRange() != (value, value) or a.GetNumberOfTuples() != 24:
            fail("at time %r the array step is %s, expected %d at 24 nodes" % (
                time, None if a is None else a.GetRange(), value))
        print("time %-5r step %2d at every node" % (time, value))
    print("ok")


def main():
    checks = {"table": check_table, "separate": check_separate, "time": check_time,
              "lonetime": check_lone_time, "names": check_names, "xml": check_xml,
              "series": check_series}
    if len(sys.argv) != 3 or sys.argv[1] not in checks:
        fail(__doc__)
    with tempfile.TemporaryDirectory() as folder:
        checks[sys.argv[1]](sys.argv[2], folder)


if __name__ == "__main__":
    main()
