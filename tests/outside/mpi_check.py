"""Runs domain-mpi under mpirun in a fresh folder and reads the data set it
writes the way outside readers do.

usage: mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE console
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE table P NX NY NZ ENCODING
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE pvbatch PVBATCH SCRIPT
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE failure HOW [FAULT_SHIM]
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE symlink
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE concurrent FAULT_SHIM
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE reader SECONDS
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE kill KILLS
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE fewer
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE nozlib DOMAIN_MPI_NO_ZLIB
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE blocks CONSUMER RANKS ENCODING
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE series CONSUMER
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE refuse CONSUMER CASE
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE foreign CONSUMER
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE said SAID_BLOCKS
       mpi_check.py MPIRUN DOMAIN_MPI WRITE_IMAGE interrupt SIGINT|SIGTERM FAULT_SHIM

console: three ranks print one set of lines, rank 0's, and exit 0; a bad
         command line gives the usage line once, rank 0's, and status 2 on
         every rank.
table:   VTK's vtkXMLPImageDataReader reads results/fields.pvti written by P
         ranks, and every array equals, value for value, the one file that
         WRITE_IMAGE writes of the whole World; the pieces' extents tile the
         whole extent, neighbours sharing exactly one layer of nodes;
         results/ holds the index and its run folder of exactly those pieces.
pvbatch: three pvbatch ranks read the data set of four in pieces and see
         the whole extent and NodeVol's range.
failure: a planted fault leaves the previous data set as it was, nothing
         of the failed run behind, and a non-zero status; rank 0 names
         the rank once. HOW: write (rank 1 cannot write its piece),
         rename (rank 0 cannot rename the index), indexClose (closing the
         index fails with EIO on rank 0), nameTaken (rank 1 alone finds
         its piece's name taken: the run must not hang), memoryLimit and
         memoryNewFails (rank 1 cannot allocate its block, under ulimit -v
         or by the shim's operator new).
symlink: links at names the writer makes or removes are neither written
         through nor followed; a user's folder fields.2024-06-01 holding a
         piece_0.vti stays as it was.
concurrent: two runs at once in one folder, one slowed down, leave one
         run's whole set and nothing but the set before it.
reader:  VTK's reader reads the data set over and over for SECONDS while
         runs on 1 and 4 ranks replace it (40^3 and 20^3, raw): each read
         is whole and bit-exact, or an error that VTK reports.
kill:    a rank of a 4-rank 160^3 run over a 64^3 set killed (SIGKILL) at
         KILLS random moments: the set reads whole, old or new; two good
         runs later nothing of the killed runs is left.
fewer:   8 ranks, then 3, then 3: the index, its 3 pieces and the
         previous set's 3 remain.
mode:    an index made 0600 by its owner stays 0600 when a later run
         replaces it.
nozlib:  domain-mpi built without compression refuses zlib while reading
         its arguments (status 2), before any file is made.
blocks CONSUMER RANKS ENCODING: a consumer's own z-slabs of five types,
         point and cell data, read by VTK value for value.
series CONSUMER: its 3-step parallel series and a restart, read by VTK.
refuse CONSUMER CASE: blocks the writer must refuse, on 4 ranks: every
         rank returns the case's reason (a WriteError equal to
         invalid_argument), nothing is written.
foreign CONSUMER: a series another tool began, restarted in pieces and in
         one file, keeps every file of that tool.
said SAID_BLOCKS: every parallel refusal's sentence on 3 ranks, the same
         on each and as its table says (said_blocks.cpp checks them).
interrupt SIGINT|SIGTERM FAULT_SHIM: the signal to mpirun while a 160^3
         ascii run writes its pieces (their closes slowed) leaves the
         previous set whole and nothing of the run.

Exits 0 on success, 1 on a failed check and 77 (skipped) when VTK's Python
modules are missing, except under CI, where a missing reader fails.
"""
import itertools
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

from mpi_common import judge_read, rank_pids, session_env
from outside_check import fail, skip

ARRAYS = [("NodeVol", 1), ("phi", 1), ("rho", 1), ("ef", 3)]


def mpirun(mpi, ranks, args, cwd, timeout=240):
    return subprocess.run([mpi, "--allow-run-as-root", "--oversubscribe", "-np", str(ranks)]
                          + args, cwd=cwd, stdin=subprocess.DEVNULL,
                          env=session_env(), capture_output=True,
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


RUN_FOLDER = re.compile(r"^fields\.[0-9a-f]{32}$")
MARKER = ".domain-run"


def run_pieces(folder):
    """The files of a run folder other than its marker; fails where the
    marker is missing."""
    inside = sorted(os.listdir(folder))
    if MARKER not in inside:
        fail("the run folder %s holds no marker: %s" % (folder, inside))
    return [f for f in inside if f != MARKER]


def named_pieces(results):
    """The run folder the index names and the piece files in it."""
    image = ET.parse(os.path.join(results, "fields.pvti")).getroot().find("PImageData")
    sources = [p.get("Source") for p in image.findall("Piece")]
    folders = set(os.path.dirname(s) for s in sources)
    if len(folders) != 1 or not RUN_FOLDER.match(next(iter(folders))):
        fail("the index names pieces outside one run folder: %s" % sources)
    return next(iter(folders)), sorted(os.path.basename(s) for s in sources)


def unproven(folder):
    """Whether a run folder is what a kill at the wrong moment leaves and
    the clean-up cannot prove this library's (docs/parallel.md, "What may
    remain"): nothing in it, or only a marker with nothing written yet."""
    inside = sorted(os.listdir(folder))
    if inside == []:
        return True
    return inside == [MARKER] and os.path.getsize(os.path.join(folder, MARKER)) == 0


def only_sets(results, most, previous_pieces=None, killed=False):
    """results/ holds the index, the run folder it names with exactly the
    pieces it names, and at most `most` - 1 other run folders (the previous
    set's), each of piece files alone (`previous_pieces` of them, when
    given); nothing else. With `killed`, also the unproven folders of runs
    killed as they made them. Returns the named folder."""
    current, pieces = named_pieces(results)
    entries = sorted(os.listdir(results))
    others = [e for e in entries if e not in ("fields.pvti", current)]
    if killed:
        others = [e for e in others if not (RUN_FOLDER.match(e) and
                                            os.path.isdir(os.path.join(results, e)) and
                                            unproven(os.path.join(results, e)))]
    if run_pieces(os.path.join(results, current)) != pieces:
        fail("%s holds %s, the index names %s"
             % (current, sorted(os.listdir(os.path.join(results, current))), pieces))
    if len(others) > most - 1 or any(not RUN_FOLDER.match(e) for e in others):
        def described(e):
            inside = os.path.join(results, e)
            if not os.path.isdir(inside):
                return e
            marker = os.path.join(inside, MARKER)
            text = open(marker).read().replace("\n", "; ") if os.path.exists(marker) else "none"
            return "%s (%s; marker: %s)" % (e, sorted(os.listdir(inside)), text)
        fail("results/ holds %s besides the index and %s; the index begins %r"
             % ([described(e) for e in others], current,
                open(os.path.join(results, "fields.pvti")).readline()))
    for e in others:
        inside = run_pieces(os.path.join(results, e))
        if any(not re.match(r"^piece_[0-9]+\.vti$", f) for f in inside) or (
                previous_pieces is not None and len(inside) != previous_pieces):
            fail("the previous set's folder %s holds %s" % (e, inside))
    return current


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
        only_sets(os.path.join(folder, "results"), 1)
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
    """Every file under results/, by its path there, with its bytes."""
    files = {}
    for top, _, names in os.walk(results):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, results)] = f.read()
    return files


def arrays(path):
    _, parallel_reader = vtk_readers()
    img = read(parallel_reader, path)
    return img.GetExtent(), [values(img, name) for name, _ in ARRAYS]


# The faults: the rank that has it, the grid, what wraps that rank's program
# (a shell prelude, or the variable the fault shim reads and its value) and
# the pattern of the one line that names it.
FAULTS = {
    "write": (1, 9, ("shell", 'trap "" XFSZ; ulimit -f 1; '),
              r"Rank 1 could not write results/fields\.[0-9a-f]{32}/piece_1\.vti"),
    "rename": (0, 9, ("shim", "DOMAIN_FAULT_RENAME", "results/fields.pvti"),
               r"Rank 0 could not put in place results/fields\.pvti"),
    "indexClose": (0, 9, ("shim", "DOMAIN_FAULT_CLOSE", "/results/fields.pvti."),
                   r"Rank 0 could not write results/fields\.pvti"),
    "nameTaken": (1, 9, ("shim", "DOMAIN_FAULT_TAKEN", "/piece_1.vti"),
                  r"Rank 1 could not write results/fields\.[0-9a-f]{32}/piece_1\.vti"),
    # 256^3 over 3 ranks: blocks of 256 x 256 x 86 nodes, 270 MB each.
    "memoryLimit": (1, 256, ("shell", "ulimit -v 250000; "),
                    r"Not enough memory for a block of 5636096 nodes on rank 1"),
    "memoryNewFails": (1, 256, ("shim", "DOMAIN_FAULT_NEW_ABOVE", "16000000"),
                       r"Not enough memory for a block of 5636096 nodes on rank 1"),
}


def failure(mpi, exe, how, shim):
    """A run on 3 ranks with the fault `how` planted on one of them, over a
    previous set of 5 x 6 x 7 nodes: a non-zero status, the one line that
    names the fault, no other rank named, and results/ as it was, byte for
    byte (nothing of the failed run left)."""
    faulty, n, wrap, line = FAULTS[how]
    with tempfile.TemporaryDirectory() as folder:
        results = os.path.join(folder, "results")
        exe = os.path.abspath(exe)
        run_program(mpi, exe, 3, ["5", "6", "7"], folder)
        before = snapshot(results)
        old = arrays(os.path.join(results, "fields.pvti"))
        counts = [str(n)] * 3
        if wrap[0] == "shell":
            wrapped = ["bash", "-c", wrap[1] + 'exec "$0" "$@"', exe]
        else:
            wrapped = preloaded(shim, exe, *wrap[1:])
        command = [mpi, "--allow-run-as-root", "--oversubscribe"]
        for r in range(3):
            command += ([":"] if r else []) + ["-np", "1"] + (wrapped if r == faulty else [exe])
            command += counts
        try:
            done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=90)
        except subprocess.TimeoutExpired as e:
            fail("the run hung: %s%s" % (e.stdout, e.stderr))
        print(done.stdout + done.stderr)
        if done.returncode == 0:
            fail("a failed run gave status 0")
        named = [l for l in done.stderr.splitlines() if re.fullmatch(line, l)]
        if len(named) != 1:
            fail("the line %r is there %d times" % (line, len(named)))
        others = [l for l in done.stderr.splitlines()
                  if re.match(r"^Rank [0-9]+ ", l) and l not in named]
        if others:
            fail("ranks that did their part were named: %s" % others)
        if "terminate called" in done.stderr or "Aborted" in done.stderr:
            fail("the run ended by an abort")
        after = snapshot(results)
        if after != before:
            fail("results/ changed: %s before, %s after" % (sorted(before), sorted(after)))
        if arrays(os.path.join(results, "fields.pvti")) != old:
            fail("the previous data set reads differently")


def symlink(mpi, exe):
    """Links planted at names the writer makes or removes: the fixed
    temporary names of earlier versions, an index temporary's name and a
    run folder's name (a link to a folder with a piece in it). Two runs
    later none is written through, followed or replaced."""
    with tempfile.TemporaryDirectory() as folder:
        results = os.path.join(folder, "results")
        os.mkdir(results)
        target = os.path.join(folder, "target")
        with open(target, "w") as f:
            f.write("untouched\n")
        elsewhere = os.path.join(folder, "elsewhere")
        os.mkdir(elsewhere)
        with open(os.path.join(elsewhere, "piece_0.vti"), "w") as f:
            f.write("untouched\n")
        links = {"fields_0.vti.tmp": target, "fields_1.vti.tmp": target,
                 "fields.pvti.tmp": target, "fields.pvti.1-0.tmp": target,
                 "fields.pvti.%s.tmp" % ("0" * 32): target,
                 "fields.1-0-1": elsewhere, "fields.%s" % ("0" * 32): elsewhere}
        for name, to in links.items():
            os.symlink(to, os.path.join(results, name))
        # A user's own dated folder of a name like a run folder's.
        dated = os.path.join(results, "fields.2024-06-01")
        os.mkdir(dated)
        with open(os.path.join(dated, "piece_0.vti"), "w") as f:
            f.write("the user's\n")
        for _ in range(3):
            run_program(mpi, exe, 3, ["5", "6", "7"], folder)
        if os.listdir(dated) != ["piece_0.vti"] or \
                open(os.path.join(dated, "piece_0.vti")).read() != "the user's\n":
            fail("the user's folder fields.2024-06-01 was changed: %s" % os.listdir(dated))
        if open(target).read() != "untouched\n":
            fail("written through a link")
        if os.listdir(elsewhere) != ["piece_0.vti"] or \
                open(os.path.join(elsewhere, "piece_0.vti")).read() != "untouched\n":
            fail("a piece removed through a link at a run folder's name")
        for name, to in links.items():
            if os.readlink(os.path.join(results, name)) != to:
                fail("the link %s was replaced" % name)
        extent, _ = arrays(os.path.join(results, "fields.pvti"))
        if extent != (0, 4, 0, 5, 0, 6):
            fail("extent %s" % (extent,))


def preloaded(shim, exe, var, value):
    """exe run with the fault shim preloaded and its fault `var` planted."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return ["env", "LD_PRELOAD=" + shim, "ASAN_OPTIONS=%s:verify_asan_link_order=0" % asan,
            "%s=%s" % (var, value), exe]


def concurrent(mpi, exe, write_image, shim):
    """Two runs at once in one folder, ten times: a slow one (3 ranks, each
    piece's close taking a second) and, once the slow one has made its run
    folder, a quick one that commits and cleans up while the slow one
    writes. Both exit 0, the set left reads whole and bit-exact as one of
    them, and results/ holds that set and at most the one before it."""
    slow, quick = (3, 40), (2, 20)
    exe = os.path.abspath(exe)
    with tempfile.TemporaryDirectory() as folder:
        expected = expected_sets(write_image, (slow[1], quick[1]), folder)
        results = os.path.join(folder, "results")
        os.mkdir(results)
        exits = []
        for _ in range(10):
            before = set(os.listdir(results))
            started = [subprocess.Popen(
                [mpi, "--allow-run-as-root", "--oversubscribe", "-np", str(slow[0])]
                + preloaded(shim, exe, "DOMAIN_FAULT_SLOW", "/piece_")
                + raw_args(exe, slow[1])[1:], cwd=folder, stdin=subprocess.DEVNULL,
                env=session_env(),
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)]
            deadline = time.monotonic() + 30
            while not (set(os.listdir(results)) - before) and time.monotonic() < deadline:
                time.sleep(0.01)
            started.append(subprocess.Popen(
                [mpi, "--allow-run-as-root", "--oversubscribe", "-np", str(quick[0])]
                + raw_args(exe, quick[1]), cwd=folder, stdin=subprocess.DEVNULL,
                env=session_env(),
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
            outputs = [p.communicate(timeout=120) for p in started]
            codes = [p.returncode for p in started]
            exits.append(codes)
            if codes != [0, 0]:
                fail("statuses %s:\n%s" % (codes, "\n".join(o + e for o, e in outputs)))
            whole_set(results, expected)
            only_sets(results, 2)
        print("statuses of the two runs: %s" % exits)


def numpy_arrays(img):
    """The four arrays' bytes, or None where one is missing."""
    from vtkmodules.util.numpy_support import vtk_to_numpy
    out = []
    for name, _ in ARRAYS:
        a = img.GetPointData().GetArray(name)
        if a is None:
            return None
        out.append(vtk_to_numpy(a).tobytes())
    return out


def expected_sets(write_image, grids, folder):
    """For each grid, the arrays' bytes of the one file write_image writes
    of its whole World (raw), by the extent VTK reads."""
    single_reader, _ = vtk_readers()
    expected = {}
    for n in grids:
        path = os.path.join(folder, "single_%d.vti" % n)
        subprocess.run([write_image, str(n), str(n), str(n), "raw", path], check=True,
                       capture_output=True, timeout=60)
        img = read(single_reader, path)
        expected[img.GetExtent()] = numpy_arrays(img)
    return expected


def raw_args(exe, n):
    return [exe, str(n), str(n), str(n), "--encoding", "raw"]


def reader(mpi, exe, write_image, seconds, wrap=None):
    """VTK's parallel reader reads results/fields.pvti over and over for
    `seconds`, and on until the runs beside it have gone once through their
    plan (on a slow machine, a sanitizer's build), while runs on 1 and on 4
    ranks replace the set, alternating 40^3 and 20^3 (raw). Each read is
    whole and bit-exact against the World of the extent it reports, or fails
    with an error that VTK reports (loud); none is silently wrong."""
    _, parallel_reader = vtk_readers()
    from vtkmodules.vtkCommonCore import vtkOutputWindow, vtkStringOutputWindow
    exe = os.path.abspath(exe)
    with tempfile.TemporaryDirectory() as folder:
        expected = expected_sets(write_image, (40, 20), folder)
        run_program(mpi, exe, 1, raw_args(exe, 20)[1:], folder)
        pvti = os.path.join(folder, "results", "fields.pvti")
        stop = threading.Event()
        runs = []
        problems = []

        def drive():
            plan = [(1, 40), (1, 20), (4, 40), (4, 20)]
            while not stop.is_set() and not problems:
                ranks, n = plan[len(runs) % len(plan)]
                args = raw_args(exe, n)
                if wrap is not None:
                    args = wrap(exe) + args[1:]
                done = mpirun(mpi, ranks, args, folder, timeout=60)
                runs.append((ranks, n))
                if done.returncode != 0:
                    problems.append("%d ranks, %d^3: status %d\n%s%s" % (
                        ranks, n, done.returncode, done.stdout, done.stderr))

        log = vtkStringOutputWindow()
        vtkOutputWindow.SetInstance(log)
        seen = {"whole": 0, "loud": 0, "wrong": 0}
        wrong = []
        driver = threading.Thread(target=drive)
        driver.start()
        try:
            start = time.monotonic()
            # The plan's four runs are what the verdict needs; a machine that
            # cannot make them within a minute more fails below.
            while (time.monotonic() < start + seconds or len(runs) < 4) and \
                    time.monotonic() < start + seconds + 60 and not problems:
                verdict, extent = judge_read(parallel_reader, pvti, log, expected, numpy_arrays)
                seen[verdict] += 1
                if verdict == "wrong":
                    wrong.append(extent)
        finally:
            stop.set()
            driver.join(timeout=120)
        print("%d reads whole and bit-exact, %d failed with an error VTK reported, "
              "%d silently wrong, over %d runs (%s)"
              % (seen["whole"], seen["loud"], seen["wrong"], len(runs),
                 ", ".join("%d:%d^3" % r for r in runs)))
        if problems:
            fail("a run failed: %s" % problems[0])
        if seen["loud"]:
            print("VTK's errors:\n" + log.GetOutput()[:4000])
        if seen["wrong"]:
            fail("%d reads silently wrong, of extents %s" % (seen["wrong"], wrong[:5]))
        if len(runs) < 4 or seen["whole"] < 20:
            fail("too few runs or reads to tell")
        only_sets(os.path.join(folder, "results"), 2)
        return seen


def whole_set(results, expected):
    """Which of the expected sets results/fields.pvti holds, whole and
    bit-exact; fails where it holds none of them."""
    _, parallel_reader = vtk_readers()
    img = read(parallel_reader, os.path.join(results, "fields.pvti"))
    got = numpy_arrays(img)
    if got is None or expected.get(img.GetExtent()) != got:
        fail("the data set of extent %s is not whole" % (img.GetExtent(),))
    return img.GetExtent()[1] + 1


def kill(mpi, exe, write_image, kills):
    """A rank of a 4-rank 160^3 run (raw) over a 64^3 set killed with
    SIGKILL at `kills` random moments: afterwards the set reads whole and
    bit-exact, old or new. Two good runs later results/ holds the index, its
    pieces and the previous set's, nothing of the killed runs but what the
    clean-up cannot prove theirs (a folder killed as it was made)."""
    big, small = 160, 64
    exe = os.path.abspath(exe)
    seed = int(os.environ.get("DOMAIN_KILL_SEED", str(time.time_ns())))
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as folder:
        results = os.path.join(folder, "results")
        expected = expected_sets(write_image, (big, small), folder)
        run_program(mpi, exe, 4, raw_args(exe, small)[1:], folder)
        start = time.monotonic()
        run_program(mpi, exe, 4, raw_args(exe, big)[1:], folder)
        took = time.monotonic() - start
        outcomes = []
        for _ in range(3 * kills):
            if len(outcomes) == kills:
                break
            run_program(mpi, exe, 4, raw_args(exe, small)[1:], folder)
            job = subprocess.Popen([mpi, "--allow-run-as-root", "--oversubscribe", "-np", "4"]
                                   + raw_args(exe, big), cwd=folder, stdin=subprocess.DEVNULL,
                                   env=session_env(),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            at = rng.uniform(0, took)
            time.sleep(at)
            pids = rank_pids(folder)
            victim = rng.choice(pids) if pids else None
            if victim is not None:
                try:
                    os.kill(victim, signal.SIGKILL)
                except ProcessLookupError:
                    victim = None
            try:
                out, err = job.communicate(timeout=max(60.0, 10 * took))
            except subprocess.TimeoutExpired:
                # OpenMPI's runtime, loaded by other jobs, has once left a
                # job whose rank was killed unfinished for over a minute. A
                # batch system's time limit ends such a job with SIGKILL to
                # every process; what it leaves must read whole too.
                for pid in rank_pids(folder):
                    os.kill(pid, signal.SIGKILL)
                job.kill()
                out, err = job.communicate()
                print("the job with a killed rank did not end by itself; ended it: %s" % err)
            # mpirun may return before the ranks it ended are gone.
            deadline = time.monotonic() + 20
            while rank_pids(folder) and time.monotonic() < deadline:
                time.sleep(0.1)
            left = rank_pids(folder)
            if left:
                for pid in left:
                    os.kill(pid, signal.SIGKILL)
                fail("ranks %s outlived mpirun by 20 s" % left)
            n = whole_set(results, expected)
            if victim is None:
                continue
            outcomes.append("%.2f s: %s" % (at, "old" if n == small else "new"))
        print("seed %d; a %d^3 run takes %.2f s; killed at %s" % (seed, big, took, outcomes))
        if len(outcomes) < kills:
            fail("only %d of %d kills met a rank" % (len(outcomes), kills))
        run_program(mpi, exe, 4, raw_args(exe, small)[1:], folder)
        run_program(mpi, exe, 4, raw_args(exe, big)[1:], folder)
        if whole_set(results, expected) != big:
            fail("the last good run's set is not the one read")
        only_sets(results, 2, previous_pieces=4, killed=True)


def fewer(mpi, exe):
    """8 ranks, then 3, then 3 again: results/ holds the index, its 3
    pieces and the previous set's 3, nothing of the 8-rank set."""
    exe = os.path.abspath(exe)
    with tempfile.TemporaryDirectory() as folder:
        results = os.path.join(folder, "results")
        for ranks in (8, 3, 3):
            run_program(mpi, exe, ranks, ["37", "23", "11"], folder)
        current = only_sets(results, 2, previous_pieces=3)
        if len(run_pieces(os.path.join(results, current))) != 3 or len(os.listdir(results)) != 3:
            fail("results/ holds %s" % sorted(os.listdir(results)))
        extent, _ = arrays(os.path.join(results, "fields.pvti"))
        if extent != (0, 36, 0, 22, 0, 10):
            fail("extent %s" % (extent,))


def index_mode(mpi, exe):
    """The index replaced by a later run keeps the permission bits its owner
    gave the one before."""
    exe = os.path.abspath(exe)
    with tempfile.TemporaryDirectory() as folder:
        index = os.path.join(folder, "results", "fields.pvti")
        run_program(mpi, exe, 2, ["5", "6", "7"], folder)
        os.chmod(index, 0o600)
        for _ in range(2):
            run_program(mpi, exe, 3, ["5", "6", "7"], folder)
            mode = os.stat(index).st_mode & 0o7777
            if mode != 0o600:
                fail("the replaced index has mode %o, not 600" % mode)


def nozlib(mpi, exe):
    """domain-mpi built without compression: zlib, lz4 and lzma each refused
    while reading the arguments, one line, status 2, no file made; raw still
    written."""
    exe = os.path.abspath(exe)
    with tempfile.TemporaryDirectory() as folder:
        for encoding, library in [("zlib", "libdeflate"), ("lz4", "liblz4"), ("lzma", "liblzma")]:
            done = mpirun(mpi, 3, [exe, "4", "4", "4", "--encoding", encoding], folder, timeout=60)
            line = "this build cannot write %s: configure with %s" % (encoding, library)
            if done.returncode != 2 or done.stdout != "" or done.stderr.count(line) != 1 or \
                    "usage" in done.stderr or os.listdir(folder):
                fail("%s without %s: status %d, output %r, errors %r, files %s"
                     % (encoding, library, done.returncode, done.stdout, done.stderr,
                        os.listdir(folder)))
        run_program(mpi, exe, 3, ["4", "4", "4", "--encoding", "raw"], folder)
        only_sets(os.path.join(folder, "results"), 1)


# The consumer's grid and its arrays' values, as parallel_blocks.cpp makes
# them: name -> (point or cell, components, value of tuple n, component c).
BLOCKS_WHOLE = (9, 7, 13)


def block_values(step):
    import numpy as np
    f32 = lambda n, c: np.float32(np.float32(n) / np.float32(3.0) + np.float32(c + step))
    return {
        "f64": ("point", 1, lambda n, c: 0.1 * n + step),
        "f32 <3>": ("point", 3, lambda n, c: float(f32(n, c))),
        "i64": ("point", 1, lambda n, c: n * 1000003 - (1 << 40) + step),
        "i32": ("cell", 1, lambda n, c: -7 * n + step),
        "u8": ("cell", 2, lambda n, c: (n + step) % 256 if c == 0 else (3 * n) % 251),
    }


def check_blocks(img, step):
    """Every array of the consumer's data set, type, components and value
    for value; the grid's extent, origin and spacing."""
    from vtkmodules.util.numpy_support import vtk_to_numpy
    nx, ny, nz = BLOCKS_WHOLE
    if img.GetExtent() != (0, nx - 1, 0, ny - 1, 0, nz - 1) or \
            img.GetOrigin() != (-1, 0.5, 2) or img.GetSpacing() != (0.25, 0.1, 1 / 3):
        fail("grid %s %s %s" % (img.GetExtent(), img.GetOrigin(), img.GetSpacing()))
    types = {"f64": "double", "f32 <3>": "float", "i64": "long long", "i32": "int",
             "u8": "unsigned char"}
    for name, (centring, comps, value) in block_values(step).items():
        data = img.GetPointData() if centring == "point" else img.GetCellData()
        a = data.GetArray(name)
        if a is None:
            fail("no %s array %r" % (centring, name))
        tuples = nx * ny * nz if centring == "point" else (nx - 1) * (ny - 1) * (nz - 1)
        if a.GetNumberOfComponents() != comps or a.GetNumberOfTuples() != tuples or \
                a.GetDataTypeAsString() != types[name]:
            fail("%s: %d components, %d tuples, %s" % (name, a.GetNumberOfComponents(),
                                                     a.GetNumberOfTuples(),
                                                     a.GetDataTypeAsString()))
        got = vtk_to_numpy(a).reshape(tuples, comps)
        for n in range(tuples):
            for c in range(comps):
                if got[n][c] != value(n, c):
                    fail("%s tuple %d component %d: %r, expected %r"
                         % (name, n, c, got[n][c], value(n, c)))


def run_consumer(mpi, consumer, ranks, args, cwd):
    done = mpirun(mpi, ranks, [consumer] + args, cwd, timeout=60)
    print(done.stdout + done.stderr)
    return done


def blocks(mpi, consumer, ranks, encoding):
    """The consumer's own z-slabs on `ranks` ranks (more ranks than slabs of
    cells leave some without nodes) read by VTK's parallel reader, value for
    value; the folder holds the index and its one run folder. ENCODING:LEVEL
    writes the pieces at that compression level."""
    _, parallel_reader = vtk_readers()
    with tempfile.TemporaryDirectory() as folder:
        done = run_consumer(mpi, consumer, ranks, ["slabs", "slabs.pvti"] + encoding.split(":"),
                            folder)
        if done.returncode != 0:
            fail("the consumer exited with %d" % done.returncode)
        img = read(parallel_reader, os.path.join(folder, "slabs.pvti"))
        check_blocks(img, 0)
        pieces = ET.parse(os.path.join(folder, "slabs.pvti")).getroot().findall("./PImageData/Piece")
        entries = sorted(os.listdir(folder))
        if len(entries) != 2 or not re.match(r"^slabs\.[0-9a-f]{32}$", entries[0]) or \
                len(run_pieces(os.path.join(folder, entries[0]))) != len(pieces):
            fail("the folder holds %s" % entries)
        print("%d ranks, %d pieces, every value as written" % (ranks, len(pieces)))


def check_time_value(parallel_reader, pvti, time):
    """The step's time in the index and in every piece as the field data
    TimeValue, one Float64, which VTK's parallel reader gives as the data
    set's time (TIME_STEPS) and field data."""
    from vtkmodules.vtkCommonExecutionModel import vtkStreamingDemandDrivenPipeline
    from vtkmodules.vtkIOXML import vtkXMLImageDataReader
    r = parallel_reader()
    r.SetFileName(pvti)
    r.UpdateInformation()
    info = r.GetOutputInformation(0)
    key = vtkStreamingDemandDrivenPipeline.TIME_STEPS()
    steps = info.Get(key) if info.Has(key) else None
    if steps != (time,):
        fail("%s: TIME_STEPS %r, expected (%r,)" % (pvti, steps, time))
    folder = os.path.dirname(pvti)
    sources = [p.get("Source") for p in ET.parse(pvti).getroot().findall("./PImageData/Piece")]
    for path in [pvti] + [os.path.join(folder, s) for s in sources]:
        reader = parallel_reader if path == pvti else vtkXMLImageDataReader
        fd = read(reader, path).GetFieldData()
        a = fd.GetArray("TimeValue")
        if fd.GetNumberOfArrays() != 1 or a is None or a.GetDataTypeAsString() != "double" or \
                a.GetNumberOfTuples() != 1 or a.GetValue(0) != time:
            fail("%s: field data %s" % (path, [fd.GetArrayName(i) for i in range(fd.GetNumberOfArrays())]))
    print("%s: time %r in the index and its %d pieces" % (os.path.basename(pvti), time, len(sources)))


def series(mpi, consumer):
    """The consumer's 3-step parallel series (t = 0, 0.5, 1) reopened and
    written again at t = 0.5: the .pvd lists 0 and 0.5, step 1 holds the
    restart's values, step 2's index and run folders are gone; VTK reads
    each listed step's data set value for value."""
    _, parallel_reader = vtk_readers()
    with tempfile.TemporaryDirectory() as folder:
        done = run_consumer(mpi, consumer, 4, ["series", "run.pvd"], folder)
        if done.returncode != 0:
            fail("the consumer exited with %d" % done.returncode)
        sets = ET.parse(os.path.join(folder, "run.pvd")).getroot().findall("./Collection/DataSet")
        listed = [(float(d.get("timestep")), d.get("file")) for d in sets]
        if listed != [(0.0, "run_000000.pvti"), (0.5, "run_000001.pvti")]:
            fail("the .pvd lists %s" % listed)
        for (time, file), step in zip(listed, (0, 7)):
            check_blocks(read(parallel_reader, os.path.join(folder, file)), step)
            check_time_value(parallel_reader, os.path.join(folder, file), time)
        left = sorted(e for e in os.listdir(folder) if e.startswith("run_000002"))
        if left:
            fail("the dropped step left %s" % left)
        print("steps %s, the restart's values in step 1" % listed)


# The values of <domain/error.h>'s WriteError that the refusals give.
WRITE_ERROR = {"negativeCount": 1, "origin": 3, "spacing": 4, "tupleCount": 5, "tooLarge": 8, "name": 10,
               "threads": 14, "time": 15, "blocksDoNotTile": 16, "blocksDisagree": 17,
               "fileName": 18}
# Each case and the reason every rank must return.
REFUSALS = {"notPvti": "fileName", "overlap": "blocksDoNotTile", "gap": "blocksDoNotTile", "outside": "blocksDoNotTile",
            "singleLayer": "blocksDoNotTile", "origin": "blocksDisagree", "spacing": "blocksDisagree",
            "name": "blocksDisagree", "type": "blocksDisagree", "components": "blocksDisagree",
            "centring": "blocksDisagree", "order": "blocksDisagree", "missing": "blocksDisagree",
            "fieldData": "blocksDisagree", "shortArray": "tupleCount",
            "negativeCount": "negativeCount", "emptyName": "name", "noNodes": "blocksDoNotTile",
            "nanOrigin": "origin", "zeroSpacing": "spacing", "seriesTimes": "time",
            "seriesNaN": "time", "seriesOverlap": "blocksDoNotTile",
            "singleLayerOnAFace": "blocksDoNotTile", "oneFile_singleLayerOnAFace": "blocksDoNotTile",
            "nodesPast64Bits": "tooLarge", "oneFile_nodesPast64Bits": "tooLarge"}


def refuse(mpi, consumer, case):
    """4 ranks whose blocks the writer must refuse, or a series' step it must
    refuse (times that differ between ranks, a time that is not finite,
    blocks that overlap): every rank returns the case's reason, a WriteError
    equal to invalid_argument, and nothing is written, no .pvd either."""
    with tempfile.TemporaryDirectory() as folder:
        # A good block under a name that is not an index's; one file's name.
        name = "r.vti" if case == "notPvti" or case.startswith("oneFile_") else "r.pvti"
        done = run_consumer(mpi, consumer, 4, ["refuse", case, name], folder)
        codes = [l for l in done.stdout.splitlines() if l.startswith("codes:")]
        want = "codes:" + (" %d" % WRITE_ERROR[REFUSALS[case]]) * 4
        if done.returncode != 0 or codes != [want]:
            fail("%s: status %d, %s, expected %s (%s)" % (case, done.returncode, codes, want,
                                                          REFUSALS[case]))
        if os.listdir(folder):
            fail("%s: the folder holds %s" % (case, os.listdir(folder)))


def foreign(mpi, consumer):
    """A series that another tool began, its .pvd listing that tool's files
    at t = 5 and 6, continued on 4 ranks at t = 0 in pieces and in one
    file: the restart drops those steps from the .pvd and leaves that
    tool's files as they were (its index and piece in other/, its file in
    other/, and an index beside the .pvd that the series' numbering names
    but this library did not write), removing only a file of the series'
    own numbering in one file; the new step is the series' own."""
    with tempfile.TemporaryDirectory() as folder:
        other = os.path.join(folder, "other")
        os.mkdir(other)
        theirs = {"other/precious.pvti": "another tool's index",
                  "other/precious_0.vti": "another tool's piece",
                  "other/precious.vti": "another tool's file",
                  "tool_000007.pvti": "an index numbered as the series numbers, of no run"}
        numbered = "one_000007.vti"
        for name in list(theirs) + [numbered]:
            with open(os.path.join(folder, name), "w") as f:
                f.write(theirs.get(name, "a file numbered as the series numbers"))
        for pvd, files, layout, own in (("tool.pvd", ("other/precious.pvti", "tool_000007.pvti"),
                                          "pieces", "tool_000000.pvti"),
                                         ("one.pvd", ("other/precious.vti", numbered),
                                          "oneFile", "one_000000.vti")):
            with open(os.path.join(folder, pvd), "w") as f:
                f.write("<?xml version='1.0'?>\n<VTKFile type='Collection'><Collection>\n"
                        "<DataSet timestep='5' file='%s'/>\n<DataSet timestep='6' file='%s'/>\n"
                        "</Collection></VTKFile>\n" % files)
            done = run_consumer(mpi, consumer, 4, ["restart", pvd, layout], folder)
            if done.returncode != 0:
                fail("%s: the consumer exited with %d:\n%s" % (layout, done.returncode, done.stdout))
            sets = ET.parse(os.path.join(folder, pvd)).getroot().findall("./Collection/DataSet")
            listed = [(float(d.get("timestep")), d.get("file")) for d in sets]
            if listed != [(0.0, own)] or not os.path.isfile(os.path.join(folder, own)):
                fail("%s: the .pvd lists %s; the folder holds %s" % (layout, listed,
                                                                      sorted(os.listdir(folder))))
        for name, text in theirs.items():
            path = os.path.join(folder, name)
            if not os.path.isfile(path):
                fail("the restart removed %s; the folder holds %s, other/ %s" % (
                    name, sorted(os.listdir(folder)), sorted(os.listdir(other))))
            with open(path) as f:
                if f.read() != text:
                    fail("the restart changed %s" % name)
        if os.path.exists(os.path.join(folder, numbered)):
            fail("the restart in one file left %s, of the series' own numbering" % numbered)
        print("restarts in pieces and in one file kept %s, removed %s" % (sorted(theirs), numbered))


def said(mpi, consumer):
    """said_blocks (or said_kinds) on 3 ranks in a fresh folder: it exits 0
    when every case's sentence and code held on every rank."""
    with tempfile.TemporaryDirectory() as folder:
        done = run_consumer(mpi, os.path.abspath(consumer), 3, [], folder)
        if done.returncode != 0:
            fail("%s exited with %d" % (os.path.basename(consumer), done.returncode))


def interrupt(mpi, exe, signame, shim):
    """`signame` to mpirun as soon as a piece of a 4-rank 160^3 ascii run
    over a small set appears (each piece's close slowed by a second through
    the fault shim, so that the signal always comes before the commit): the
    small set stays whole and bit-exact, and results/ holds nothing of the
    interrupted run (no temporary file, no run folder)."""
    exe = os.path.abspath(exe)
    sig = getattr(signal, signame)
    with tempfile.TemporaryDirectory() as folder:
        results = os.path.join(folder, "results")
        run_program(mpi, exe, 4, ["9", "9", "9"], folder)
        before = snapshot(results)
        old = arrays(os.path.join(results, "fields.pvti"))
        job = subprocess.Popen([mpi, "--allow-run-as-root", "--oversubscribe", "-np", "4"]
                               + preloaded(shim, exe, "DOMAIN_FAULT_SLOW", "/piece_")
                               + ["160", "160", "160"], cwd=folder, stdin=subprocess.DEVNULL,
                               env=session_env(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # Until a piece of the new run is being written.
        deadline = time.monotonic() + 60
        writing = False
        while time.monotonic() < deadline and job.poll() is None:
            new = [e for e in os.listdir(results) if e not in before and RUN_FOLDER.match(e)
                   and e not in [os.path.dirname(p) for p in before]]
            if any(f.startswith("piece_") for e in new if os.path.isdir(os.path.join(results, e))
                   for f in os.listdir(os.path.join(results, e))):
                writing = True
                break
            time.sleep(0.005)
        if not writing:
            out, err = job.communicate(timeout=60)
            fail("the run wrote no piece before it ended (status %s):\n%s%s"
                 % (job.returncode, out, err))
        job.send_signal(sig)
        out, err = job.communicate(timeout=60)
        print("status %d after %s\n%s%s" % (job.returncode, signame, out, err))
        if job.returncode == 0:
            fail("the interrupted run exited 0")
        # The ranks' handlers may still be ending them as mpirun returns.
        deadline = time.monotonic() + 10
        while rank_pids(folder) and time.monotonic() < deadline:
            time.sleep(0.05)
        left = rank_pids(folder)
        for pid in left:
            os.kill(pid, signal.SIGKILL)
        if left:
            fail("ranks %s outlived mpirun" % left)
        after = snapshot(results)
        if after != before or sorted(os.listdir(results)) != sorted(
                set(p.split(os.sep)[0] for p in before)):
            fail("results/ changed: %s before, %s after, entries %s"
                 % (sorted(before), sorted(after), sorted(os.listdir(results))))
        if arrays(os.path.join(results, "fields.pvti")) != old:
            fail("the previous data set reads differently")


def rivals(mpi, exe, write_image, shim, rounds):
    """flock succeeding without locking anything (locks local to a node):
    three rival jobs at once, `rounds` times, each index's close slowed so
    that their commits overlap, with VTK's reader reading
    throughout. Every job exits 0, no read is silently wrong, the set left
    after each round reads whole; then one plain run leaves the index, its
    set and the previous set, nothing else."""
    _, parallel_reader = vtk_readers()
    from vtkmodules.vtkCommonCore import vtkOutputWindow, vtkStringOutputWindow
    exe = os.path.abspath(exe)
    jobs = [(2, 20), (1, 40), (3, 20)]
    with tempfile.TemporaryDirectory() as folder:
        expected = expected_sets(write_image, (40, 20), folder)
        results = os.path.join(folder, "results")
        run_program(mpi, exe, 1, raw_args(exe, 20)[1:], folder)
        pvti = os.path.join(results, "fields.pvti")
        log = vtkStringOutputWindow()
        vtkOutputWindow.SetInstance(log)
        seen = {"whole": 0, "loud": 0, "wrong": 0}
        stop = threading.Event()

        def read_loop():
            while not stop.is_set():
                seen[judge_read(parallel_reader, pvti, log, expected, numpy_arrays)[0]] += 1

        reading = threading.Thread(target=read_loop)
        reading.start()
        try:
            for _ in range(rounds):
                # Each index's close slowed by a second, so that the rivals'
                # commits overlap.
                wrapped = preloaded(shim, exe, "DOMAIN_FAULT_FLOCK", "NOLOCK")
                wrapped.insert(1, "DOMAIN_FAULT_SLOW=/results/fields.pvti.")
                started = [subprocess.Popen(
                    [mpi, "--allow-run-as-root", "--oversubscribe", "-np", str(ranks)]
                    + wrapped + raw_args(exe, n)[1:], cwd=folder, stdin=subprocess.DEVNULL,
                    env=session_env(),
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    for ranks, n in jobs]
                outputs = [p.communicate(timeout=120) for p in started]
                codes = [p.returncode for p in started]
                if codes != [0] * len(jobs):
                    fail("statuses %s:\n%s" % (codes, "\n".join(o + e for o, e in outputs)))
                whole_set(results, expected)
        finally:
            stop.set()
            reading.join(timeout=120)
        print("rivals without locks, %d rounds of %d jobs: %d reads whole and bit-exact, "
              "%d failed with an error VTK reported, %d silently wrong"
              % (rounds, len(jobs), seen["whole"], seen["loud"], seen["wrong"]))
        if seen["wrong"]:
            fail("%d reads silently wrong" % seen["wrong"])
        run_program(mpi, exe, 2, raw_args(exe, 20)[1:], folder)
        whole_set(results, expected)
        only_sets(results, 2)


def traced_commit(mpi, exe, strace, folder, flag, target):
    """domain-mpi 5 6 7 with `flag` on 2 ranks under strace: the one rename
    onto a name ending in `target` (its source, as a path in results/), the
    paths flushed before it and those flushed after it, and every event."""
    traces = tempfile.mkdtemp(dir=folder)
    # LeakSanitizer cannot run under ptrace.
    asan = os.environ.get("ASAN_OPTIONS", "")
    run = ["env", "ASAN_OPTIONS=%s:detect_leaks=0" % asan,
           strace, "-f", "-ff", "-y", "-ttt", "-o", os.path.join(traces, "t"), "-e",
           "trace=fsync,fdatasync,rename,renameat,renameat2", exe, "5", "6", "7"] + flag
    done = mpirun(mpi, 2, run, folder, timeout=120)
    if done.returncode != 0:
        fail("domain-mpi %s under strace exited with %d:\n%s%s"
             % (flag, done.returncode, done.stdout, done.stderr))
    results = os.path.realpath(os.path.join(folder, "results"))
    events = []
    for name in os.listdir(traces):
        for line in open(os.path.join(traces, name)):
            m = re.match(r"^([0-9.]+) f(?:data)?sync\([0-9]+<(.*)>\) = 0", line)
            if m:
                events.append((float(m.group(1)), "sync", m.group(2)))
            m = re.match(r'^([0-9.]+) rename(?:at2?)?\(.*"([^"]*)", (?:[^,]*, )?"([^"]*)"'
                         r'.*\) = 0', line)
            if m and m.group(3).endswith(target):
                events.append((float(m.group(1)), "rename", m.group(2)))
    events.sort()
    renames = [e for e in events if e[1] == "rename"]
    if len(renames) != 1:
        fail("%s: %d renames onto %s: %s" % (flag, len(renames), target, events))
    at, source = renames[0][0], os.path.join(results, os.path.basename(renames[0][2]))
    before = set(p for t, kind, p in events if kind == "sync" and t < at)
    after = set(p for t, kind, p in events if kind == "sync" and t > at)
    print("%s: %d flushes before the rename, %d after" % (flag, len(before), len(after)))
    return source, before, after, events


def durable(mpi, exe, strace):
    """domain-mpi --durable on 2 ranks under strace: each piece, the marker,
    the run folder, the temporary index and results/ flushed before the
    rename that commits, results/ again after it; without --durable no
    piece is flushed. With --one-file: the temporary file flushed before
    the rename that puts results/fields.vti in place, results/ after it;
    nothing of it flushed without --durable."""
    exe = os.path.abspath(exe)
    with tempfile.TemporaryDirectory() as folder:
        results = os.path.realpath(os.path.join(folder, "results"))
        for flag in (["--durable"], []):
            _, before, after, events = traced_commit(mpi, exe, strace, folder, flag, "fields.pvti")
            current, pieces = named_pieces(results)
            run_folder = os.path.join(results, current)
            want_before = [os.path.join(run_folder, p) for p in pieces] + [
                os.path.join(run_folder, MARKER), run_folder,
                os.path.join(results, "fields.pvti.%s.tmp" % current.split(".")[1]), results]
            if flag:
                missing = [p for p in want_before if p not in before]
                if missing or results not in after:
                    fail("--durable: not flushed before the rename %s; after it %s; events %s"
                         % (missing, sorted(after), events))
            elif any(p.startswith(run_folder) for p in before | after):
                fail("without --durable a piece was flushed: %s" % events)
        for flag in (["--one-file", "--durable"], ["--one-file"]):
            temporary, before, after, events = traced_commit(mpi, exe, strace, folder, flag,
                                                             "fields.vti")
            if "--durable" in flag:
                if temporary not in before or results not in after:
                    fail("--one-file --durable: %s not flushed before the rename, or results/ "
                         "not after it: %s" % (temporary, events))
            elif temporary in before or os.path.join(results, "fields.vti") in after:
                fail("--one-file without --durable: the file was flushed: %s" % events)


def alloc(mpi, exe, write_image, shim):
    """The Nth allocation failing on one rank (1 and 0 in turn) of a 3-rank
    run over a previous set, for N over a spread up to the run's own count:
    every job ends within 60 s, with status 0 and the new set whole, or with
    status 1, no abort by an uncaught exception, and the previous set whole
    and bit-exact. A plain run afterwards leaves only the index and two
    sets."""
    exe = os.path.abspath(exe)
    with tempfile.TemporaryDirectory() as folder:
        expected = expected_sets(write_image, (9, 12), folder)
        results = os.path.join(folder, "results")
        outcomes = []
        n = 1
        while n < 100000:
            run_program(mpi, exe, 3, raw_args(exe, 9)[1:], folder)
            faulty = len(outcomes) % 2 == 0
            command = [mpi, "--allow-run-as-root", "--oversubscribe"]
            for r in range(3):
                command += ([":"] if r else []) + ["-np", "1"]
                command += (preloaded(shim, exe, "DOMAIN_FAULT_NEW_NTH", str(n))
                            if r == (1 if faulty else 0) else [exe]) + raw_args(exe, 12)[1:]
            try:
                done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True, timeout=60)
            except subprocess.TimeoutExpired as e:
                fail("allocation %d failing on rank %d: the job hung: %s%s"
                     % (n, 1 if faulty else 0, e.stdout, e.stderr))
            deadline = time.monotonic() + 20
            while rank_pids(folder) and time.monotonic() < deadline:
                time.sleep(0.1)
            if "terminate called" in done.stderr:
                fail("allocation %d: ended by an uncaught exception:\n%s" % (n, done.stderr))
            got = whole_set(results, expected)
            outcomes.append("%d@%d:%d" % (n, 1 if faulty else 0, done.returncode))
            if done.returncode == 0 and got != 12 or done.returncode == 1 and got != 9 or \
                    done.returncode not in (0, 1):
                fail("allocation %d: status %d, the set of %d^3 stands:\n%s"
                     % (n, done.returncode, got, done.stderr))
            if done.returncode == 0 and len(outcomes) > 2 and outcomes[-2].endswith(":0"):
                break
            n = max(n + 1, int(n * 1.6))
        print("allocation failing at@rank:status %s" % " ".join(outcomes))
        run_program(mpi, exe, 3, raw_args(exe, 9)[1:], folder)
        only_sets(results, 2)


def after_commit(mpi, exe, write_image, shim):
    """SIGTERM to mpirun while rank 0 waits just after the rename that
    commits (held there by the shim): the new set stands whole."""
    exe = os.path.abspath(exe)
    with tempfile.TemporaryDirectory() as folder:
        expected = expected_sets(write_image, (9, 12), folder)
        results = os.path.join(folder, "results")
        run_program(mpi, exe, 3, raw_args(exe, 9)[1:], folder)
        flag = os.path.join(folder, "held")
        held = ["env", "DOMAIN_FAULT_HOLD_FLAG=" + flag] + preloaded(
            shim, exe, "DOMAIN_FAULT_HOLD_RENAME", "results/fields.pvti")
        command = [mpi, "--allow-run-as-root", "--oversubscribe", "-np", "1"] + held + \
            raw_args(exe, 12)[1:]
        for _ in range(2):
            command += [":", "-np", "1"] + raw_args(exe, 12)
        job = subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL,
        env=session_env(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while not os.path.exists(flag) and time.monotonic() < deadline and job.poll() is None:
            time.sleep(0.01)
        if not os.path.exists(flag):
            out, err = job.communicate(timeout=60)
            fail("rank 0 never reached the rename (status %s):\n%s%s" % (job.returncode, out, err))
        job.send_signal(signal.SIGTERM)
        out, err = job.communicate(timeout=60)
        deadline = time.monotonic() + 20
        while rank_pids(folder) and time.monotonic() < deadline:
            time.sleep(0.1)
        for pid in rank_pids(folder):
            os.kill(pid, signal.SIGKILL)
        got = whole_set(results, expected)
        print("status %d after SIGTERM just after the commit; the set of %d^3 stands"
              % (job.returncode, got))
        if got != 12:
            fail("the committed set is not the one that stands")


def names(mpi, consumer):
    """What stands at the index's name, and names that XML must escape, in
    one job of 4 ranks: a FIFO, a link to a FIFO, a link to /dev/zero and a
    link to /dev/null are replaced by the index (the FIFO itself stays a
    FIFO); a folder is refused (EISDIR) and a device node (as root) too
    (EPERM), nothing made for either. Indexes named with " & ' < > \ and
    three that share a prefix (f, f2, f.x), each written three times in
    turn, each read whole, with their previous set kept."""
    import stat
    _, parallel_reader = vtk_readers()
    with tempfile.TemporaryDirectory() as folder:
        os.mkfifo(os.path.join(folder, "fifo.pvti"))
        os.mkfifo(os.path.join(folder, "the-fifo"))
        os.symlink("the-fifo", os.path.join(folder, "linkfifo.pvti"))
        os.symlink("/dev/zero", os.path.join(folder, "zero.pvti"))
        os.symlink("/dev/null", os.path.join(folder, "null.pvti"))
        os.mkdir(os.path.join(folder, "dir.pvti"))
        table = {"fifo.pvti": 0, "linkfifo.pvti": 0, "zero.pvti": 0, "null.pvti": 0,
                 "dir.pvti": 21}
        try:
            os.mknod(os.path.join(folder, "dev.pvti"), 0o600 | stat.S_IFCHR, os.makedev(1, 3))
            table["dev.pvti"] = 1
        except PermissionError:
            print("not root: no device node made")
        escaped = ["it's.pvti", 'a"b.pvti', "a&b.pvti", "a<b.pvti", "a>b.pvti", "a\\b.pvti"]
        shared = ["f.pvti", "f2.pvti", "f.x.pvti"]
        args = list(table) + (escaped + shared) * 3
        done = run_consumer(mpi, consumer, 4, ["names"] + args, folder)
        codes = [l.rsplit(" codes: ", 1) for l in done.stdout.splitlines() if " codes: " in l]
        got = {}
        for name, c in codes:
            if len(set(c.split())) != 1:
                fail("%s: the ranks returned %s" % (name, c))
            got.setdefault(name, []).append(int(c.split()[0]))
        if done.returncode != 0 or len(codes) != len(args):
            fail("status %d, %d of %d writes reported" % (done.returncode, len(codes), len(args)))
        for name, code in table.items():
            if got[name] != [code]:
                fail("%s: code %s, documented %d" % (name, got[name], code))
        for name in ("fifo.pvti", "linkfifo.pvti", "zero.pvti", "null.pvti"):
            if not stat.S_ISREG(os.lstat(os.path.join(folder, name)).st_mode):
                fail("%s is not the index" % name)
            check_blocks(read(parallel_reader, os.path.join(folder, name)), 0)
        if not stat.S_ISFIFO(os.lstat(os.path.join(folder, "the-fifo")).st_mode):
            fail("the FIFO a link named was replaced")
        if "dev.pvti" in table and not stat.S_ISCHR(os.lstat(os.path.join(folder, "dev.pvti")).st_mode):
            fail("the device node was replaced")
        entries = os.listdir(folder)
        for name in escaped + shared:
            if got[name] != [0, 0, 0]:
                fail("%s: codes %s" % (name, got[name]))
            stem = name[:-len(".pvti")]
            sets = [e for e in entries if re.fullmatch(re.escape(stem) + r"\.[0-9a-f]{32}", e)]
            if len(sets) != 2:
                fail("%s: run folders %s, not the named set and the previous one" % (name, sets))
            check_blocks(read(parallel_reader, os.path.join(folder, name)), 0)
        for refused in ("dir", "dev"):
            if any(e.startswith(refused + ".") and e != refused + ".pvti" for e in entries):
                fail("a refused write made %s" % sorted(entries))
        print("what stands at the name: %s; escaped and shared names kept their previous sets"
              % {n: got[n] for n in table})


def system_token(folder):
    """The system token (host, boot and PID namespace) that the runs of this
    host and namespace write, read from a run's marker in `folder`."""
    for entry in sorted(os.listdir(folder)):
        marker = os.path.join(folder, entry, ".domain-run")
        if os.path.isfile(marker):
            for line in open(marker):
                if line.startswith("system "):
                    return line.split()[1]
    fail("no run marker with a system in %s" % sorted(os.listdir(folder)))


def this_process():
    """This process's id and start (the 22nd field of /proc/self/stat)."""
    stat = open("/proc/self/stat").read()
    return os.getpid(), int(stat[stat.rindex(")") + 2:].split()[19])


def ended_process():
    """A process of this system that has ended: this process's id with
    another start (the id reused)."""
    pid, start = this_process()
    return pid, start + 1


def serial_suffix(folder, owner, n):
    """A serial replace-whole's temporary suffix made by `owner` (pid, start)
    of this system."""
    return ".%s-%d-%d-%d.tmp" % (system_token(folder), owner[0], owner[1], n)


def misuse(mpi, consumer):
    """The series' misuses on 4 ranks, each refused on every rank alike: a
    second series writing after the first replaced their .pvd (EBUSY), a
    .pvd whose next step would wrap (EOVERFLOW), negative threads (EINVAL)
    with nothing made. Then a series left as a kill during a restart's
    removals leaves it (steps 1 and 2 unlisted): continued by a new process
    at t = 0.5, its leftovers are gone, and a file at a temporary index's
    name beside no run folder stays."""
    import errno
    _, parallel_reader = vtk_readers()
    with tempfile.TemporaryDirectory() as folder:
        done = run_consumer(mpi, consumer, 4, ["misuse"], folder)
        got = {}
        for line in done.stdout.splitlines():
            if " codes: " in line:
                name, c = line.split(" codes: ")
                got.setdefault(name, []).append(c)
        got["first"] = got.get("first", []) + got.pop("firstAgain", [])
        codes = {"first": [0, 0], "second": [errno.EBUSY], "format": [0],
                 "wrap": [errno.EOVERFLOW], "threads": [WRITE_ERROR["threads"]], "left": [0, 0, 0]}
        want = {k: [" ".join([str(v)] * 4) for v in vs] for k, vs in codes.items()}
        if done.returncode != 0 or got != want:
            fail("misuse: status %d, codes %s, documented %s" % (done.returncode, got, want))
        if any(e.startswith("threads") for e in os.listdir(folder)) or \
                any(e.startswith("wrap_18446744073709551615") for e in os.listdir(folder)):
            fail("a refused write made %s" % sorted(os.listdir(folder)))
        # A file at a temporary index's name beside no run folder: nothing
        # proves this library made it, so it stays.
        lone = "left_000002.pvti.%s.tmp" % ("0" * 32)
        open(os.path.join(folder, lone), "w").close()
        # A dead writer's temporary of the .pvd (its maker, as its name
        # gives it, a process of this system that has ended) goes at the
        # series' first step; a live writer's, however old, stays.
        stale, fresh = ("left.pvd" + serial_suffix(folder, owner, 1)
                        for owner in (ended_process(), this_process()))
        for name in (stale, fresh):
            open(os.path.join(folder, name), "w").close()
            aged = time.time() - 3600
            os.utime(os.path.join(folder, name), (aged, aged))
        done = run_consumer(mpi, consumer, 4, ["resume", "left.pvd"], folder)
        if done.returncode != 0:
            fail("resume exited with %d" % done.returncode)
        entries = sorted(e for e in os.listdir(folder) if e.startswith("left_"))
        step = lambda n: [e for e in entries if e.startswith("left_%06d" % n)]
        if step(2) != [lone] or len(step(1)) != 2 or len(step(0)) != 2:
            fail("after the resume: %s" % entries)
        check_blocks(read(parallel_reader, os.path.join(folder, "left_000001.pvti")), 7)
        temporaries = sorted(e for e in os.listdir(folder) if e.startswith("left.pvd."))
        if temporaries != [fresh]:
            fail("the .pvd's temporaries after the resume: %s" % temporaries)
        print("misuse refused: %s; the resumed series left %s" % (got, entries))


def console(mpi, exe):
    with tempfile.TemporaryDirectory() as folder:
        done = run_program(mpi, exe, 3, [], folder)
        want = (["Field Constructor!"] * 4 + ["World Constructor!", "Directory created!",
                "Data set written: results/fields.pvti and 3 pieces"] + ["Field Destructor!"] * 4)
        if done.stdout.splitlines() != want or done.stderr != "":
            fail("console:\n%s\nstandard error:\n%s" % (done.stdout, done.stderr))
        # A bad command line (which ones, and the line each gets, the
        # parser's unit tests show): each rank run by a shell that keeps its
        # standard error and status apart, named by OpenMPI's rank variable;
        # every rank exits with 2, and rank 0 alone prints the usage line.
        usage = ("usage: domain-mpi [NX NY NZ] [--encoding ascii|base64|raw|zlib|lz4|lzma] [--durable] "
                 "[--clean-older-than SECONDS] [--one-file]\n")
        bad = os.path.join(folder, "bad")
        os.mkdir(bad)
        rank_apart = '"$0" "$@" 2>err.$OMPI_COMM_WORLD_RANK; echo $? >status.$OMPI_COMM_WORLD_RANK'
        done = mpirun(mpi, 3, ["sh", "-c", rank_apart, os.path.abspath(exe), "4", "4", "x"], bad)

        def kept(name):
            path = os.path.join(bad, name)
            if not os.path.exists(path):
                return None
            with open(path) as f:
                return f.read()
        statuses = [kept("status.%d" % r) for r in range(3)]
        errors = [kept("err.%d" % r) for r in range(3)]
        if done.returncode != 0 or done.stdout != "" or statuses != ["2\n"] * 3 or \
                errors != [usage, "", ""] or sorted(os.listdir(bad)) != \
                ["err.%d" % r for r in range(3)] + ["status.%d" % r for r in range(3)]:
            fail("4 4 x: mpirun's status %d, output %r, errors %r; the ranks' statuses %s, "
                 "errors %s; files %s" % (done.returncode, done.stdout, done.stderr, statuses,
                                          errors, sorted(os.listdir(bad))))
        # 2^21 x 2^21 x 2^22 nodes: 2^64, which wraps to 0 in an int64.
        done = mpirun(mpi, 1, [os.path.abspath(exe), "2097152", "2097152", "4194304"], folder)
        if done.returncode == 0 or "has more than 2^31 nodes; use more ranks" not in done.stderr:
            fail("2^64 nodes: status %d, errors %r" % (done.returncode, done.stderr))
        print("one set of lines; a bad command line: usage once, status 2 on every rank; "
              "2^64 nodes refused")


def main():
    # OpenMPI's hardware probe would reach an X display (another test's,
    # which may end under it): none for these jobs.
    os.environ.pop("DISPLAY", None)
    os.environ["HWLOC_COMPONENTS"] = "-gl"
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
    elif mode == "failure" and len(rest) in (1, 2) and rest[0] in FAULTS:
        failure(mpi, exe, rest[0], rest[1] if len(rest) == 2 else "")
    elif mode == "symlink" and not rest:
        symlink(mpi, exe)
    elif mode == "concurrent" and len(rest) == 1:
        concurrent(mpi, exe, write_image, rest[0])
    elif mode == "reader" and len(rest) == 1:
        reader(mpi, exe, write_image, float(rest[0]))
    elif mode == "kill" and len(rest) == 1:
        kill(mpi, exe, write_image, int(rest[0]))
    elif mode == "fewer" and not rest:
        fewer(mpi, exe)
    elif mode == "mode" and not rest:
        index_mode(mpi, exe)
    elif mode == "nozlib" and len(rest) == 1:
        nozlib(mpi, rest[0])
    elif mode == "blocks" and len(rest) == 3:
        blocks(mpi, rest[0], int(rest[1]), rest[2])
    elif mode == "series" and len(rest) == 1:
        series(mpi, rest[0])
    elif mode == "refuse" and len(rest) == 2 and rest[1] in REFUSALS:
        refuse(mpi, rest[0], rest[1])
    elif mode == "said" and len(rest) == 1:
        said(mpi, rest[0])
    elif mode == "interrupt" and len(rest) == 2 and rest[0] in ("SIGINT", "SIGTERM"):
        interrupt(mpi, exe, rest[0], rest[1])
    elif mode == "rivals" and len(rest) == 2:
        rivals(mpi, exe, write_image, rest[0], int(rest[1]))
    elif mode == "durable" and len(rest) == 1:
        durable(mpi, exe, rest[0])
    elif mode == "alloc" and len(rest) == 1:
        alloc(mpi, exe, write_image, rest[0])
    elif mode == "aftercommit" and len(rest) == 1:
        after_commit(mpi, exe, write_image, rest[0])
    elif mode == "names" and len(rest) == 1:
        names(mpi, rest[0])
    elif mode == "misuse" and len(rest) == 1:
        misuse(mpi, rest[0])
    elif mode == "foreign" and len(rest) == 1:
        foreign(mpi, rest[0])
    else:
        fail(__doc__)
    print("ok")


if __name__ == "__main__":
    main()
