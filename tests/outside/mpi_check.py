"""Runs domain-mpi under mpirun in a fresh folder and reads the data set it
writes the way outside readers do.

usage: mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE console
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE table P NX NY NZ ENCODING
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE pvbatch PVBATCH SCRIPT
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE failure write|rename
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE symlink
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE concurrent

console: three ranks print one set of lines, rank 0's, and exit 0; bad
         arguments give one usage line and a non-zero status.
table:   VTK's vtkXMLPImageDataReader reads results/fields.pvti written by P
         ranks, and every array equals, value for value, the one file that
         WRITE_IMAGE writes of the whole World; the pieces' extents tile the
         whole extent, neighbours sharing exactly one layer of nodes.
pvbatch: three pvbatch ranks read the data set of four in pieces and see
         the whole extent and NodeVol's range.
failure: a rank that cannot write its piece, or cannot put it in place,
         leaves the previous data set as it was, nothing temporary behind,
         and a non-zero status; rank 0 names the rank.
symlink: links at fixed temporary names are not written through.
concurrent: two runs at once in one folder leave one run's whole set.

Exits 0 on success, 1 on a failed check and 77 (skipped) when VTK's Python
modules are missing, except under CI, where a missing reader fails.
"""
import itertools
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from outside_check import fail, skip

ARRAYS = [("NodeVol", 1), ("phi", 1), ("rho", 1), ("ef", 3)]


def mpirun(mpi, ranks, args, cwd, timeout=240):
    return subprocess.run([mpi, "--allow-run-as-root", "--oversubscribe", "-np", str(ranks)]
                          + args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=timeout)


def run_program(mpi, exe, ranks, args, cwd):
    done = mpirun(mpi, ranks, [os.path.abspath(exe)] + args, cwd)
    if done.returncode != 0:
        fail("domain-mpi %s on %d ranks exited with %d:\n%s%s"
             % (" ".join(args), ranks, done.returncode, done.stdout, done.stderr))
    return done


def vtk_readers():
    try:
        from vtkmodules.vtkIOXML import vtkXMLImageDataReader, vtkXMLPImageDataReader
    except ImportError as e:
        skip("VTK's Python readers are not installed (Debian: python3-paraview or python3-vtk9): %s" % e)
    return vtkXMLImageDataReader, vtkXMLPImageDataReader


def read(reader_class, path):
    reader = reader_class()
    reader.SetFileName(path)
    reader.Update()
    if reader.GetErrorCode() != 0:
        fail("reading %s: error code %d" % (path, reader.GetErrorCode()))
    return reader.GetOutput()


def values(img, name):
    a = img.GetPointData().GetArray(name)
    if a is None:
        fail("no array %s" % name)
    return a.GetNumberOfComponents(), [a.GetValue(i) for i in range(a.GetNumberOfValues())]


def check_tiling(pvti, counts):
    """The pieces' extents are the blocks of a process grid: along each axis
    intervals from 0 to n - 1, each starting where the one before ends; every
    combination of one interval per axis is one piece."""
    image = ET.parse(pvti).getroot().find("PImageData")
    whole = [int(v) for v in image.get("WholeExtent").split()]
    if whole != [c for n in counts for c in (0, n - 1)]:
        fail("whole extent %s" % whole)
    pieces = [tuple(int(v) for v in p.get("Extent").split()) for p in image.findall("Piece")]
    sources = [p.get("Source") for p in image.findall("Piece")]
    if len(set(sources)) != len(sources):
        fail("a piece file is named twice: %s" % sources)
    axes = []
    for d, n in enumerate(counts):
        spans = sorted(set((p[2 * d], p[2 * d + 1]) for p in pieces))
        if spans[0][0] != 0 or spans[-1][1] != n - 1:
            fail("axis %d: pieces span %s, not 0..%d" % (d, spans, n - 1))
        for a, b in zip(spans, spans[1:]):
            if b[0] != a[1]:
                fail("axis %d: %s and %s do not share exactly one layer" % (d, a, b))
        if any(lo >= hi for lo, hi in spans) and n > 1:
            fail("axis %d: a piece without a cell: %s" % (d, spans))
        axes.append(spans)
    grid = sorted(tuple(c for span in combo for c in span) for combo in itertools.product(*axes))
    if sorted(pieces) != grid:
        fail("pieces %s are not the blocks %s" % (sorted(pieces), grid))
    return len(pieces), [len(s) for s in axes]


def table(mpi, exe, write_image, ranks, counts, encoding):
    single_reader, parallel_reader = vtk_readers()
    with tempfile.TemporaryDirectory() as folder:
        run_program(mpi, exe, ranks, [str(c) for c in counts] + ["--encoding", encoding], folder)
        pvti = os.path.join(folder, "results", "fields.pvti")
        pieces, grid = check_tiling(pvti, counts)
        single = os.path.join(folder, "single.vti")
        done = subprocess.run([write_image] + [str(c) for c in counts] + [encoding, single],
                              capture_output=True, timeout=60)
        if done.returncode != 0:
            fail("write_image exited with %d" % done.returncode)
        whole = read(single_reader, single)
        parts = read(parallel_reader, pvti)
        for what in ("GetExtent", "GetOrigin", "GetSpacing"):
            if getattr(whole, what)() != getattr(parts, what)():
                fail("%s: %s, the single file %s" % (what, getattr(parts, what)(),
                                                     getattr(whole, what)()))
        names = [parts.GetPointData().GetArrayName(i)
                 for i in range(parts.GetPointData().GetNumberOfArrays())]
        if names != [n for n, _ in ARRAYS]:
            fail("arrays %s" % names)
        for name, comps in ARRAYS:
            got, want = values(parts, name), values(whole, name)
            if got[0] != comps or got != want:
                bad = [i for i, (g, w) in enumerate(zip(got[1], want[1])) if g != w][:5]
                fail("%s differs from the single file (%d and %d values, first at %s)"
                     % (name, len(got[1]), len(want[1]), bad))
        leftovers = [f for f in os.listdir(os.path.join(folder, "results")) if f.endswith(".tmp")]
        if leftovers:
            fail("temporary files left: %s" % leftovers)
        print("%d ranks, %d pieces on a %s grid, extent %s, %d values per array compared"
              % (ranks, pieces, "x".join(map(str, grid)), parts.GetExtent(),
                 parts.GetNumberOfPoints()))


def pvbatch(mpi, exe, pvbatch_exe, script):
    counts = (37, 23, 11)
    cell = (3 / 36) * (3 / 22) * (3 / 10)
    with tempfile.TemporaryDirectory() as folder:
        run_program(mpi, exe, 4, [str(c) for c in counts], folder)
        done = mpirun(mpi, 3, [pvbatch_exe, script, os.path.join("results", "fields.pvti")],
                      folder)
        print(done.stdout.strip())
        if done.returncode != 0:
            fail("pvbatch exited with %d:\n%s" % (done.returncode, done.stderr))
        seen = dict(line.split(" ", 1) for line in done.stdout.splitlines() if " " in line)
        if (seen.get("reader"), seen.get("ranks"), seen.get("extent")) != (
                "XMLPImageDataReader", "3", "0 36 0 22 0 10"):
            fail("pvbatch saw %s" % seen)
        lo, hi = (float(v) for v in seen["NodeVol"].split())
        # The file holds six significant digits.
        if abs(lo - cell / 8) > 5e-6 * cell / 8 or abs(hi - cell) > 5e-6 * cell:
            fail("NodeVol range %g..%g, expected %g..%g" % (lo, hi, cell / 8, cell))
        if not 0 < int(seen["local"]) < counts[0] * counts[1] * counts[2]:
            fail("rank 0 read %s points: not a piece" % seen["local"])


def snapshot(results):
    return {f: (open(os.path.join(results, f), "rb").read()
                if os.path.isfile(os.path.join(results, f)) else None)
            for f in os.listdir(results)}


def arrays(path):
    _, parallel_reader = vtk_readers()
    img = read(parallel_reader, path)
    return img.GetExtent(), [values(img, name) for name, _ in ARRAYS]


def failure(mpi, exe, how):
    """how: "write", rank 1 cannot write its piece (a file size limit of
    1 KiB on rank 1 alone); "rename", rank 1 cannot put its piece in place
    (a directory at results/fields_1.vti) after rank 0 has put its own."""
    with tempfile.TemporaryDirectory() as folder:
        results = os.path.join(folder, "results")
        exe = os.path.abspath(exe)
        # The previous set: on one rank for "rename", so that no
        # fields_1.vti stands where the directory goes.
        run_program(mpi, exe, 1 if how == "rename" else 3, ["5", "6", "7"], folder)
        before = snapshot(results)
        old = arrays(os.path.join(results, "fields.pvti"))
        common = [mpi, "--allow-run-as-root", "--oversubscribe"]
        if how == "write":
            limited = ["bash", "-c", 'trap "" XFSZ; ulimit -f 1; exec "$0" "$@"', exe]
            command = (common + ["-np", "1", exe, "9", "9", "9", ":", "-np", "1"] + limited
                       + ["9", "9", "9", ":", "-np", "1", exe, "9", "9", "9"])
            what = "write"
        else:
            os.mkdir(os.path.join(results, "fields_1.vti"))
            command = common + ["-np", "3", exe, "9", "9", "9"]
            what = "put in place"
        done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=240)
        print(done.stdout + done.stderr)
        if done.returncode == 0:
            fail("a failed piece gave status 0")
        if "Rank 1 could not %s results/fields_1.vti" % what not in done.stderr:
            fail("rank 0 did not name rank 1")
        if "Rank 0 " in done.stderr or "Rank 2 " in done.stderr:
            fail("ranks that did their part were named")
        if how == "rename":
            os.rmdir(os.path.join(results, "fields_1.vti"))
        after = snapshot(results)
        if after != before:
            fail("the folder changed: %s before, %s after" % (sorted(before), sorted(after)))
        if arrays(os.path.join(results, "fields.pvti")) != old:
            fail("the previous data set reads differently")


def symlink(mpi, exe):
    """Links planted at the names of earlier runs' temporary files are
    neither written through nor followed."""
    with tempfile.TemporaryDirectory() as folder:
        results = os.path.join(folder, "results")
        os.mkdir(results)
        target = os.path.join(folder, "target")
        with open(target, "w") as f:
            f.write("untouched\n")
        links = ["fields_0.vti.tmp", "fields_1.vti.tmp", "fields.pvti.tmp"]
        for name in links:
            os.symlink(target, os.path.join(results, name))
        run_program(mpi, exe, 3, ["5", "6", "7"], folder)
        if open(target).read() != "untouched\n":
            fail("written through a link at a temporary name")
        for name in links:
            if os.readlink(os.path.join(results, name)) != target:
                fail("the link %s was replaced" % name)
        extent, _ = arrays(os.path.join(results, "fields.pvti"))
        if extent != (0, 4, 0, 5, 0, 6):
            fail("extent %s" % (extent,))


def concurrent(mpi, exe, write_image):
    """Two runs started at once in one folder, ten times: each exits 0 or
    not, and whatever they leave reads as the whole data set of one of them."""
    single_reader, _ = vtk_readers()
    runs = [(3, (37, 23, 11)), (2, (23, 11, 37))]
    with tempfile.TemporaryDirectory() as folder:
        expected = {}
        for _, counts in runs:
            single = os.path.join(folder, "single.vti")
            subprocess.run([write_image] + [str(c) for c in counts] + ["ascii", single],
                           check=True, capture_output=True, timeout=60)
            img = read(single_reader, single)
            expected[img.GetExtent()] = [values(img, name) for name, _ in ARRAYS]
        os.mkdir(os.path.join(folder, "results"))
        exits = []
        for _ in range(10):
            started = [subprocess.Popen(
                [mpi, "--allow-run-as-root", "--oversubscribe", "-np", str(ranks),
                 os.path.abspath(exe)] + [str(c) for c in counts], cwd=folder,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for ranks, counts in runs]
            codes = [p.wait(timeout=240) for p in started]
            exits.append(codes)
            if 0 in codes:
                extent, got = arrays(os.path.join(folder, "results", "fields.pvti"))
                if expected.get(extent) != got:
                    fail("statuses %s, but the data set of extent %s is not one run's"
                         % (codes, extent))
            leftovers = [f for f in os.listdir(os.path.join(folder, "results"))
                         if f.endswith(".tmp") or f.endswith(".bak")]
            if leftovers:
                fail("left behind: %s" % leftovers)
        print("statuses of the two runs: %s" % exits)


def console(mpi, exe):
    with tempfile.TemporaryDirectory() as folder:
        done = run_program(mpi, exe, 3, [], folder)
        want = (["Field Constructor!"] * 4 + ["World Constructor!", "Directory created!",
                "Data set written: results/fields.pvti and 3 pieces"] + ["Field Destructor!"] * 4)
        if done.stdout.splitlines() != want or done.stderr != "":
            fail("console:\n%s\nstandard error:\n%s" % (done.stdout, done.stderr))
        usage = "usage: domain-mpi [NX NY NZ] [--encoding ascii|base64|raw|zlib]\n"
        for bad in (["4", "4"], ["4", "4", "x"], ["4", "4", "4", "4"], ["1", "4", "4"],
                    ["--encoding", "xml"], ["--encoding"], ["4", "4", "4", "--encoding", "raw",
                                                            "--encoding", "raw"]):
            done = mpirun(mpi, 3, [os.path.abspath(exe)] + bad, folder)
            if done.returncode == 0 or done.stdout != "" or not done.stderr.startswith(usage) \
                    or done.stderr.count("usage:") != 1:
                fail("%s: status %d, output %r, errors %r" % (bad, done.returncode, done.stdout,
                                                                done.stderr))
        # 2^21 x 2^21 x 2^22 nodes: 2^64, which wraps to 0 in an int64.
        done = mpirun(mpi, 1, [os.path.abspath(exe), "2097152", "2097152", "4194304"], folder)
        if done.returncode == 0 or "has more than 2^31 nodes; use more ranks" not in done.stderr:
            fail("2^64 nodes: status %d, errors %r" % (done.returncode, done.stderr))
        print("one set of lines; usage once for every bad command line; 2^64 nodes refused")


def main():
    if len(sys.argv) < 5:
        fail(__doc__)
    mpi, exe, write_image, mode = sys.argv[1:5]
    rest = sys.argv[5:]
    if mode == "console" and not rest:
        console(mpi, exe)
    elif mode == "table" and len(rest) == 5:
        table(mpi, exe, write_image, int(rest[0]), tuple(int(c) for c in rest[1:4]), rest[4])
    elif mode == "pvbatch" and len(rest) == 2:
        pvbatch(mpi, exe, rest[0], rest[1])
    elif mode == "failure" and rest in (["write"], ["rename"]):
        failure(mpi, exe, rest[0])
    elif mode == "symlink" and not rest:
        symlink(mpi, exe)
    elif mode == "concurrent" and not rest:
        concurrent(mpi, exe, write_image)
    else:
        fail(__doc__)
    print("ok")


if __name__ == "__main__":
    main()
