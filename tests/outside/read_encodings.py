"""Has the encoding_files helper write every world of its table in every
encoding and reads the files the way outside readers do.

usage: read_encodings.py vtk|paraview|xml ENCODING_FILES_EXE

vtk:      VTK's vtkXMLImageDataReader must give each file's extent, origin
          and spacing and every double bit for bit (ascii: the value of its
          %g text, any NaN for a NaN, and inf or -inf for -inf, which VTK's
          ascii parser reads as inf).
paraview: ParaView's File > Open reader (run with pvpython) must open each
          file with its points, bounds and arrays.
xml:      the ascii and base64 files must be well-formed XML, and each base64
          array must decode to its 64-bit byte count and the array's bytes.

Exits 0 on success, 1 on a failed check and 77 (skipped) when the reader is
missing, except under CI, where a missing reader fails.
"""
import base64
import math
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from outside_check import fail, skip

ARRAYS = [("NodeVol", 1), ("phi", 1), ("rho", 1), ("ef", 3)]


def bits_to_double(text):
    return struct.unpack("<d", struct.pack("<Q", int(text, 16)))[0]


def read_rows(exe, folder):
    done = subprocess.run([os.path.abspath(exe), folder], capture_output=True, timeout=120)
    if done.returncode != 0:
        fail("encoding_files exited with %d: %s" % (done.returncode, done.stderr.decode()))
    rows = []
    for line in open(os.path.join(folder, "manifest.txt")):
        f = line.split()
        rows.append({
            "name": f[0], "encoding": f[1], "block": int(f[2]),
            "counts": tuple(int(x) for x in f[3:6]), "offset": tuple(int(x) for x in f[6:9]),
            "origin": tuple(bits_to_double(x) for x in f[9:12]),
            "spacing": tuple(bits_to_double(x) for x in f[12:15]), "status": f[15],
            "path": os.path.join(folder, f[0] + ".vti")})
    return rows


def expected_arrays(row):
    """The arrays' values as the world has them, as 64-bit patterns."""
    data = open(row["path"][:-4] + ".bin", "rb").read()
    n = row["counts"][0] * row["counts"][1] * row["counts"][2]
    words = struct.unpack("=%dQ" % (len(data) // 8), data)
    out, at = {}, 0
    for name, comps in ARRAYS:
        out[name] = words[at:at + n * comps]
        at += n * comps
    return out


def as_double(u):
    return struct.unpack("=d", struct.pack("=Q", u))[0]


def as_bits(x):
    return struct.unpack("=Q", struct.pack("=d", x))[0]


def printed(x):
    """x as the %g text of the ascii file reads back."""
    return float("%g" % x)


def same(want_bits, got_bits, ascii):
    if not ascii:
        return want_bits == got_bits
    want = printed(as_double(want_bits))
    got = as_double(got_bits)
    if math.isnan(want):
        return math.isnan(got)
    if want == -math.inf:
        # VTK 9.2's ascii parser reads "-inf" as inf.
        return got in (-math.inf, math.inf)
    return as_bits(want) == got_bits


def extent_of(row):
    return tuple(v for d in range(3) for v in (row["offset"][d], row["offset"][d] + row["counts"][d] - 1))


def geometry_of(row):
    """Origin and spacing as the file states them: %g for ascii."""
    if row["encoding"] != "ascii":
        return row["origin"], row["spacing"]
    return tuple(printed(x) for x in row["origin"]), tuple(printed(x) for x in row["spacing"])


def bounds_of(row):
    """Lowest and highest coordinate along each axis, as VTK computes them."""
    origin, spacing = geometry_of(row)
    e = extent_of(row)
    return tuple(origin[d // 2] + e[d] * spacing[d // 2] for d in range(6))


def same_doubles(a, b):
    return all(as_bits(x) == as_bits(y) or (math.isnan(x) and math.isnan(y)) for x, y in zip(a, b))


def check_vtk(rows):
    try:
        from vtkmodules.vtkIOXML import vtkXMLImageDataReader
        from vtkmodules.util.numpy_support import vtk_to_numpy
    except ImportError as e:
        skip("VTK's Python reader is not installed (Debian: python3-paraview or python3-vtk9): %s" % e)
    for row in rows:
        if row["status"] != "written":
            continue
        reader = vtkXMLImageDataReader()
        reader.SetFileName(row["path"])
        reader.Update()
        if reader.GetErrorCode() != 0:
            fail("%s: reader error code %d" % (row["name"], reader.GetErrorCode()))
        img = reader.GetOutput()
        origin, spacing = geometry_of(row)
        if img.GetExtent() != extent_of(row):
            fail("%s: extent %s, expected %s" % (row["name"], img.GetExtent(), extent_of(row)))
        # A single node along an axis has an infinite spacing, which VTK
        # reads as 1: only finite spacings are compared.
        finite = [d for d in range(3) if math.isfinite(spacing[d])]
        if (not same_doubles(img.GetOrigin(), origin)
                or not same_doubles([img.GetSpacing()[d] for d in finite], [spacing[d] for d in finite])):
            fail("%s: origin %s spacing %s, expected %s %s" % (
                row["name"], img.GetOrigin(), img.GetSpacing(), origin, spacing))
        if img.GetNumberOfPoints() and len(finite) == 3 and img.GetBounds() != bounds_of(row):
            fail("%s: bounds %s, expected %s" % (row["name"], img.GetBounds(), bounds_of(row)))
        pd = img.GetPointData()
        names = [pd.GetArrayName(i) for i in range(pd.GetNumberOfArrays())]
        if names != [name for name, _ in ARRAYS]:
            fail("%s: point arrays are %s" % (row["name"], names))
        want = expected_arrays(row)
        ascii = row["encoding"] == "ascii"
        for name, comps in ARRAYS:
            a = pd.GetArray(name)
            if a.GetDataTypeAsString() != "double" or a.GetNumberOfComponents() != comps:
                fail("%s: %s is not a Float64 array of %d components" % (row["name"], name, comps))
            got = [int(u) for u in vtk_to_numpy(a).reshape(-1).view("u8")] if a.GetNumberOfTuples() else []
            if len(got) != len(want[name]):
                fail("%s: %s holds %d values, expected %d" % (row["name"], name, len(got), len(want[name])))
            for i, (w, g) in enumerate(zip(want[name], got)):
                if not same(w, g, ascii):
                    fail("%s: %s[%d] is %016x, expected %016x" % (row["name"], name, i, g, w))
        print("%-28s extent %s, %d values per scalar array, bit for bit" % (
            row["name"], img.GetExtent(), img.GetNumberOfPoints()))


def check_paraview(rows):
    try:
        from paraview.simple import Delete, OpenDataFile
    except ImportError as e:
        skip("ParaView's Python modules are missing (Debian: paraview python3-paraview): %s" % e)
    for row in rows:
        if row["status"] != "written":
            continue
        reader = OpenDataFile(row["path"])
        if reader is None or reader.GetXMLName() != "XMLImageDataReader":
            fail("%s: File > Open would not use the XML image-data reader" % row["name"])
        reader.UpdatePipeline()
        info = reader.GetDataInformation()
        points = row["counts"][0] * row["counts"][1] * row["counts"][2]
        if info.GetNumberOfPoints() != points:
            fail("%s: %d points, expected %d" % (row["name"], info.GetNumberOfPoints(), points))
        if points and set(reader.PointData.keys()) != {name for name, _ in ARRAYS}:
            fail("%s: point arrays are %s" % (row["name"], sorted(reader.PointData.keys())))
        origin, spacing = geometry_of(row)
        if points and all(math.isfinite(x) for x in origin + spacing):
            want = bounds_of(row)
            if not all(math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-12) for a, b in zip(info.GetBounds(), want)):
                fail("%s: bounds %s, expected %s" % (row["name"], info.GetBounds(), want))
        print("%-28s %d points, bounds %s" % (row["name"], points, info.GetBounds()))
        Delete(reader)


def check_xml(rows):
    checked = 0
    for row in rows:
        if row["encoding"] not in ("ascii", "base64") or row["status"] != "written":
            continue
        try:
            root = ET.parse(row["path"]).getroot()
        except ET.ParseError as e:
            fail("%s: not well-formed XML: %s" % (row["name"], e))
        checked += 1
        if row["encoding"] != "base64":
            continue
        if root.get("header_type") != "UInt64" or root.get("byte_order") not in ("LittleEndian", "BigEndian"):
            fail("%s: VTKFile attributes %s" % (row["name"], root.attrib))
        order = "<" if root.get("byte_order") == "LittleEndian" else ">"
        arrays = root.findall("./ImageData/Piece/PointData/DataArray")
        want = expected_arrays(row)
        if [a.get("Name") for a in arrays] != [name for name, _ in ARRAYS]:
            fail("%s: arrays %s" % (row["name"], [a.get("Name") for a in arrays]))
        for a in arrays:
            if a.get("format") != "binary":
                fail("%s: %s has format %s" % (row["name"], a.get("Name"), a.get("format")))
            raw = base64.b64decode(a.text.strip(), validate=True)
            count = struct.unpack(order + "Q", raw[:8])[0]
            words = list(struct.unpack(order + "%dQ" % ((len(raw) - 8) // 8), raw[8:]))
            if count != len(raw) - 8 or words != list(want[a.get("Name")]):
                fail("%s: %s does not decode to its count and bytes" % (row["name"], a.get("Name")))
    if checked == 0:
        fail("no file was checked")
    print("%d ascii and base64 files are well-formed XML; the base64 arrays decode exactly" % checked)


def main():
    checks = {"vtk": check_vtk, "paraview": check_paraview, "xml": check_xml}
    if len(sys.argv) != 3 or sys.argv[1] not in checks:
        fail(__doc__)
    with tempfile.TemporaryDirectory() as folder:
        rows = read_rows(sys.argv[2], folder)
        refused = [r["name"] for r in rows if r["status"] == "refused"]
        if refused:
            print("compressor not built: %d requests refused with nothing written (%s)" % (
                len(refused), " ".join(refused)))
        checks[sys.argv[1]](rows)
    print("ok")


if __name__ == "__main__":
    main()
