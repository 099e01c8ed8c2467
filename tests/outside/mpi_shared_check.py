"""The one file that every rank writes at once (writeSharedImageFile,
ParallelTimeSeries with ParallelLayout::oneFile, domain-mpi --one-file),
under mpirun in a fresh folder, read the way outside readers do.

usage: mpi_shared_check.py MPIRUN SHARED_BLOCKS DOMAIN_MPI WRITE_IMAGE blocks P
       mpi_shared_check.py MPIRUN SHARED_BLOCKS DOMAIN_MPI WRITE_IMAGE pvbatch PVBATCH SCRIPT
       mpi_shared_check.py MPIRUN SHARED_BLOCKS DOMAIN_MPI WRITE_IMAGE kill KILLS
       mpi_shared_check.py MPIRUN SHARED_BLOCKS DOMAIN_MPI WRITE_IMAGE faults SHIM
       mpi_shared_check.py MPIRUN SHARED_BLOCKS DOMAIN_MPI WRITE_IMAGE full
       mpi_shared_check.py MPIRUN SHARED_BLOCKS DOMAIN_MPI WRITE_IMAGE large SHARED_LARGE

blocks:  SHARED_BLOCKS on P ranks: VTK's serial reader reads every array of
         its file of uneven blocks over x and z (five types, point and cell
         data) bit for bit, and on one rank the file is byte for byte the
         serial writer's of the same grid; its one-file series, after a
         restart and reopened, lists the right steps, each read alike, and
         nothing else of the series is left; its file in each encoding, with
         separate components and field data, is read bit for bit; its zlib
         series whose rank 0 holds no nodes reads back the time and field
         data of the step after its restart; the refused writes (on 2 ranks
         or more) left nothing. Then domain-mpi --one-file on P ranks writes
         results/fields.vti that VTK reads as WRITE_IMAGE's serial World
         (byte for byte on one rank), and nothing else.
pvbatch: domain-mpi --one-file on 4 ranks (four pieces), raw and zlib, read
         by pvbatch on 3 ranks, each its share: the whole extent, NodeVol's
         range over all ranks.
kill:    a rank of a 4-rank 128^3 --one-file run over a 48^3 file killed
         (SIGKILL) at KILLS random moments, then every rank of one once its
         temporary file stands: the file is byte for byte the old World's
         one file or the new one's, as good runs write them; the next good run removes the dead run's
         temporary file, so that results/ holds fields.vti alone.

faults:  domain-mpi --one-file on 3 ranks, one of them with SHIM preloaded
         making its writes into the temporary file fail inside MPI-IO (a
         full disk, a bad address, a write cut short), which OpenMPI's
         default MPI-IO reports as success: each run exits 1 with the
         sentence, leaves the previous file byte for byte, and leaves no
         temporary file.
full:    the same on a small tmpfs (mounted here; skipped where mounting is
         not permitted) filled to 60 kB free and to none, as a full disk.
large:   SHARED_LARGE on 2 ranks in a fresh folder: more than 2 GiB from
         rank 0 in one file, read back byte for byte (its own check; it
         skips where the machine cannot hold it).

Exits 0 on success, 1 on a failed check and 77 (skipped) when VTK's Python
modules are missing, except under DOMAIN_REQUIRE_TOOLS, where that fails.
"""
import filecmp
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

from mpi_common import rank_pids
from outside_check import fail, skip

WHOLE = (11, 6, 13)
FIRST = (2, -1, 5)
TEMPORARY = re.compile(r"\.[0-9a-f]{32}\..+\.tmp$")


def mpirun(mpi, ranks, args, cwd, timeout=120):
    env = dict(os.environ, HWLOC_COMPONENTS="-gl")
    env.pop("DISPLAY", None)
    root = ["--allow-run-as-root"] if os.geteuid() == 0 else []
    count = ["-np", str(ranks)] if ranks > 0 else []
    return subprocess.run([mpi] + root + ["--oversubscribe", "--bind-to", "none"] + count + args,
                          cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=timeout, env=env)


def run(mpi, ranks, args, cwd):
    done = mpirun(mpi, ranks, args, cwd)
    if done.returncode != 0:
        fail("%s on %d ranks exited with %d:\n%s%s"
             % (" ".join(args), ranks, done.returncode, done.stdout, done.stderr))
    return done


def numpy_and_reader():
    try:
        import numpy
        from vtkmodules.util.numpy_support import vtk_to_numpy
        from vtkmodules.vtkIOXML import vtkXMLImageDataReader
    except ImportError as e:
        skip("VTK's Python modules are not installed (Debian: python3-paraview): %s" % e)
    return numpy, vtk_to_numpy, vtkXMLImageDataReader


def same_bytes(a, b):
    if not filecmp.cmp(a, b, shallow=False):
        fail("%s and %s differ" % (a, b))


def expected_arrays(numpy, step):
    """Each array's values as shared_blocks makes them, by name: centring,
    components, values."""
    nx, ny, nz = WHOLE
    n = numpy.arange(nx * ny * nz, dtype=numpy.int64)
    f64 = 0.1 * n.astype(numpy.float64) + step
    f64[5] = -0.0
    f64[7:8] = numpy.array([0x7ff8000000000123 + step], dtype=numpy.uint64).view(numpy.float64)
    f32 = numpy.stack([n.astype(numpy.float32) / numpy.float32(3) + numpy.float32(c + step)
                       for c in range(3)], axis=1)
    i64 = n * 1000003 - (1 << 40) + step
    c = numpy.arange((nx - 1) * (ny - 1) * (nz - 1), dtype=numpy.int64)
    i32 = (-7 * c + step).astype(numpy.int32)
    u8 = numpy.stack([((c + step) % 256).astype(numpy.uint8), ((3 * c) % 251).astype(numpy.uint8)],
                     axis=1)
    return {"f64": ("point", 1, f64), "f32 <3>": ("point", 3, f32), "i64": ("point", 1, i64),
            "i32": ("cell", 1, i32), "u8": ("cell", 2, u8)}


def same_values(numpy, got, values, text):
    """Bit for bit; in text (ascii) a NaN reads back as a NaN, its payload lost."""
    got = got.reshape(values.shape)
    if got.dtype != values.dtype:
        return False
    if text and values.dtype.kind == "f":
        nan = numpy.isnan(values)
        return bool((numpy.isnan(got) == nan).all()) and got[~nan].tobytes() == values[~nan].tobytes()
    return got.tobytes() == values.tobytes()


def check_read(path, step, text=False):
    """VTK's serial reader reads the file: the grid, and every array bit for
    bit (with `text`, as ascii keeps them)."""
    numpy, vtk_to_numpy, reader_class = numpy_and_reader()
    reader = reader_class()
    reader.SetFileName(path)
    reader.Update()
    if reader.GetErrorCode() != 0:
        fail("reading %s: error code %d" % (path, reader.GetErrorCode()))
    img = reader.GetOutput()
    extent = tuple(v for d in range(3) for v in (FIRST[d], FIRST[d] + WHOLE[d] - 1))
    if img.GetExtent() != extent or img.GetOrigin() != (-1, 0.5, 2) or \
            img.GetSpacing() != (0.25, 0.1, 1 / 3):
        fail("%s: grid %s %s %s" % (path, img.GetExtent(), img.GetOrigin(), img.GetSpacing()))
    for name, (centring, comps, values) in expected_arrays(numpy, step).items():
        data = img.GetPointData() if centring == "point" else img.GetCellData()
        a = data.GetArray(name)
        if a is None or a.GetNumberOfComponents() != comps:
            fail("%s: no %s array %r of %d components" % (path, centring, name, comps))
        got = vtk_to_numpy(a)
        if not same_values(numpy, got, values, text):
            fail("%s: %s is not bit for bit what was written (%s, %s)"
                 % (path, name, got.dtype, values.dtype))
    return img


def check_full(path, step, time=None, text=False):
    """check_read, and the separate components and the field data that
    shared_blocks adds: "f32 split" equal to f32, "tag" 7 -1 2, "scale"
    0.25, and TimeValue where the step has a time."""
    numpy, vtk_to_numpy, _ = numpy_and_reader()
    img = check_read(path, step, text)
    split = img.GetPointData().GetArray("f32 split")
    f32 = expected_arrays(numpy, step)["f32 <3>"][2]
    if split is None or vtk_to_numpy(split).tobytes() != f32.tobytes():
        fail("%s: f32 split is not the f32 values bit for bit" % path)
    fields = img.GetFieldData()
    expected = {"tag": numpy.array([7, -1, 2], dtype=numpy.int32),
                "scale": numpy.array([0.25])}
    if time is not None:
        expected["TimeValue"] = numpy.array([time])
    for name, values in expected.items():
        a = fields.GetArray(name)
        got = None if a is None else vtk_to_numpy(a)
        if got is None or got.dtype != values.dtype or got.tobytes() != values.tobytes():
            fail("%s: field data %s is %s, not %s" % (path, name, got, values))


def same_as_serial(ranks, path, serial, step):
    """The one file of one rank is the serial writer's byte for byte; of
    more ranks, a piece for each, read bit for bit."""
    if ranks == 1:
        same_bytes(path, serial)
    check_read(path, step)


def same_read(path, serial):
    """VTK's serial reader reads the same grid and every point array bit for
    bit from both files."""
    _, vtk_to_numpy, reader_class = numpy_and_reader()
    images = []
    for p in (path, serial):
        reader = reader_class()
        reader.SetFileName(p)
        reader.Update()
        if reader.GetErrorCode() != 0:
            fail("reading %s: error code %d" % (p, reader.GetErrorCode()))
        images.append(reader.GetOutput())
    a, b = images
    if (a.GetExtent(), a.GetOrigin(), a.GetSpacing()) != (b.GetExtent(), b.GetOrigin(), b.GetSpacing()):
        fail("%s: grid %s, the serial file's %s" % (path, a.GetExtent(), b.GetExtent()))
    pb = b.GetPointData()
    for i in range(pb.GetNumberOfArrays()):
        name = pb.GetArrayName(i)
        got = a.GetPointData().GetArray(name)
        if got is None or vtk_to_numpy(got).tobytes() != vtk_to_numpy(pb.GetArray(name)).tobytes():
            fail("%s: %s is not the serial file's bit for bit" % (path, name))


def leftovers(folder):
    """Temporary files of the one-file writer anywhere under the folder."""
    return [os.path.join(top, n) for top, _, names in os.walk(folder) for n in names
            if TEMPORARY.search(n)]


def blocks(mpi, consumer, exe, write_image, ranks):
    numpy_and_reader()
    with tempfile.TemporaryDirectory() as folder:
        done = run(mpi, ranks, [consumer, folder], folder)
        print(done.stdout.strip())
        one = os.path.join(folder, "one.vti")
        same_as_serial(ranks, one, os.path.join(folder, "serial_1.vti"), 1)
        # The series: t = 0, then the restart's t = 0.5, then t = 4 reopened;
        # the restart dropped steps 1 to 3, and the last of them, whose
        # number no later step took again, is gone.
        pvd = ET.parse(os.path.join(folder, "series.pvd")).getroot()
        listed = [(float(d.get("timestep")), d.get("file")) for d in pvd.iter("DataSet")]
        files = ["series_%06d.vti" % i for i in range(3)]
        if listed != list(zip([0.0, 0.5, 4.0], files)):
            fail("series.pvd lists %s" % listed)
        for name, step in zip(files, (0, 4, 5)):
            same_as_serial(ranks, os.path.join(folder, name),
                           os.path.join(folder, "serial_%d.vti" % step), step)
        # Every encoding, and the zlib series whose rank 0 holds no nodes.
        for encoding in ("ascii", "base64", "raw", "zlib"):
            check_full(os.path.join(folder, "every_%s.vti" % encoding), 2,
                       text=encoding == "ascii")
        # lz4 and lzma: written where the build has them (the writer's own
        # check fails the run where a write that should be made is not).
        for encoding in ("lz4", "lzma"):
            path = os.path.join(folder, "every_%s.vti" % encoding)
            if os.path.exists(path):
                check_full(path, 2)
                print("every_%s.vti read back" % encoding)
        pvd = ET.parse(os.path.join(folder, "idle.pvd")).getroot()
        listed = [(float(d.get("timestep")), d.get("file")) for d in pvd.iter("DataSet")]
        idle = ["idle_%06d.vti" % i for i in range(2)]
        if listed != list(zip([0.0, 0.5], idle)):
            fail("idle.pvd lists %s" % listed)
        check_full(os.path.join(folder, idle[1]), 6, 0.5)
        series = sorted(n for n in os.listdir(folder) if n.startswith("series"))
        series += sorted(n for n in os.listdir(folder) if n.startswith("idle"))
        if series != sorted(files + ["series.pvd"]) + sorted(idle + ["idle.pvd"]):
            fail("the series left %s" % series)
        refused = [n for n in os.listdir(folder) if n.startswith("refused") or n == "missing"]
        if refused or leftovers(folder):
            fail("refused writes left %s %s" % (refused, leftovers(folder)))
        # The device node's row where it could be made (as root).
        tried = 12 if "no device node made" in done.stdout else 13
        if ranks > 1 and done.stdout.count("refused ") != tried:
            fail("%d refusals tried, not %d" % (done.stdout.count("refused "), tried))
        # The program's World.
        counts = ["37", "23", "11"]
        run(mpi, ranks, [exe] + counts + ["--one-file"], folder)
        subprocess.run([write_image] + counts + ["raw", os.path.join(folder, "world.vti")],
                       check=True, capture_output=True, timeout=60)
        fields = os.path.join(folder, "results", "fields.vti")
        if ranks == 1:
            same_bytes(fields, os.path.join(folder, "world.vti"))
        same_read(fields, os.path.join(folder, "world.vti"))
        if os.listdir(os.path.join(folder, "results")) != ["fields.vti"]:
            fail("results/ holds %s" % os.listdir(os.path.join(folder, "results")))
        print("%d ranks: one file read bit for bit (byte-equal to the serial writer's on one "
              "rank); every encoding with separate components and field data; series, the "
              "idle rank's series and refusals as written; domain-mpi --one-file equal to the "
              "World" % ranks)


def pvbatch(mpi, exe, pvbatch_exe, script):
    counts = (37, 23, 11)
    cell = (3 / 36) * (3 / 22) * (3 / 10)
    for encoding in ("raw", "zlib"):
        with tempfile.TemporaryDirectory() as folder:
            run(mpi, 4, [exe] + [str(c) for c in counts] + ["--one-file", "--encoding", encoding],
                folder)
            done = run(mpi, 3, [pvbatch_exe, script, os.path.join("results", "fields.vti")],
                       folder)
            print(encoding + ": " + done.stdout.strip())
            seen = dict(line.split(" ", 1) for line in done.stdout.splitlines() if " " in line)
            if (seen.get("reader"), seen.get("ranks"), seen.get("extent")) != (
                    "XMLImageDataReader", "3", "0 36 0 22 0 10"):
                fail("pvbatch saw %s in %s" % (seen, encoding))
            lo, hi = (float(v) for v in seen["NodeVol"].split())
            # Raw and zlib: the values exactly.
            if lo != cell / 8 or hi != cell:
                fail("NodeVol range %r..%r in %s, expected %r..%r"
                     % (lo, hi, encoding, cell / 8, cell))
            if not 0 < int(seen["local"]) < counts[0] * counts[1] * counts[2]:
                fail("rank 0 read %s points of the %s file: not its share"
                     % (seen["local"], encoding))


def kill(mpi, exe, write_image, kills):
    big, small = 128, 48
    seed = int(os.environ.get("DOMAIN_KILL_SEED", str(time.time_ns())))
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as folder:
        fields = os.path.join(folder, "results", "fields.vti")
        # Each World's one file as a good 4-rank run writes it.
        worlds = {}
        for n in (small, big):
            start = time.monotonic()
            run(mpi, 4, [exe] + [str(n)] * 3 + ["--one-file"], folder)
            took = time.monotonic() - start
            worlds[n] = os.path.join(folder, "world_%d.vti" % n)
            shutil.copyfile(fields, worlds[n])

        def which():
            for n, path in worlds.items():
                if filecmp.cmp(fields, path, shallow=False):
                    return n
            fail("results/fields.vti is neither World whole")

        outcomes = []
        root = ["--allow-run-as-root"] if os.geteuid() == 0 else []
        env = dict(os.environ, HWLOC_COMPONENTS="-gl")
        env.pop("DISPLAY", None)
        for _ in range(3 * kills):
            if len(outcomes) == kills:
                break
            run(mpi, 4, [exe] + [str(small)] * 3 + ["--one-file"], folder)
            job = subprocess.Popen([mpi] + root + ["--oversubscribe", "--bind-to", "none", "-np",
                                                   "4", exe] + [str(big)] * 3 + ["--one-file"],
                                   cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, env=env)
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
                job.communicate(timeout=max(60.0, 10 * took))
            except subprocess.TimeoutExpired:
                # As a batch system's time limit would end it.
                for pid in rank_pids(folder):
                    os.kill(pid, signal.SIGKILL)
                job.kill()
                job.communicate()
                print("the job with a killed rank did not end by itself; ended it")
            deadline = time.monotonic() + 20
            while rank_pids(folder) and time.monotonic() < deadline:
                time.sleep(0.1)
            if rank_pids(folder):
                fail("ranks outlived mpirun by 20 s")
            n = which()
            if victim is not None:
                outcomes.append("%.2f s: %s" % (at, "old" if n == small else "new"))
        print("seed %d; a %d^3 run takes %.2f s; one rank killed at %s"
              % (seed, big, took, outcomes))
        if len(outcomes) < kills:
            fail("only %d of %d kills met a rank" % (len(outcomes), kills))
        # Every rank killed once the temporary file stands, as a batch
        # system's time limit ends a job: the file stays, named by a dead run.
        left = []
        for _ in range(5):
            job = subprocess.Popen([mpi] + root + ["--oversubscribe", "--bind-to", "none", "-np",
                                                   "4", exe] + [str(big)] * 3 + ["--one-file"],
                                   cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, env=env)
            while job.poll() is None and not leftovers(folder):
                time.sleep(0.001)
            for pid in rank_pids(folder):
                os.kill(pid, signal.SIGKILL)
            job.communicate()
            deadline = time.monotonic() + 20
            while rank_pids(folder) and time.monotonic() < deadline:
                time.sleep(0.1)
            left = leftovers(folder)
            which()
            if left:
                break
        if not left:
            fail("no kill of every rank left the temporary file in 5 tries")
        print("every rank killed: %s left" % [os.path.basename(p) for p in left])
        run(mpi, 4, [exe] + [str(small)] * 3 + ["--one-file"], folder)
        if which() != small or os.listdir(os.path.join(folder, "results")) != ["fields.vti"]:
            fail("after a good run results/ holds %s"
                 % os.listdir(os.path.join(folder, "results")))


# The faults: (fault, faulty rank, encoding, --durable).
FAULTS = [("ENOSPC", 2, "raw", False), ("EFAULT", 1, "zlib", False),
          ("SHORT", 0, "ascii", False), ("ENOSPC", 0, "base64", True),
          ("EFAULT", 2, "raw", True), ("SHORT", 1, "raw", False)]


def refused_whole(done, folder, old, what):
    """The run failed with its sentence and left `old`'s bytes and nothing else."""
    results = os.path.join(folder, "results")
    if done.returncode == 0 or "File written" in done.stdout:
        fail("%s: exited %d saying %r" % (what, done.returncode, done.stdout))
    if "Could not write results/fields.vti: " not in done.stderr or \
            "The file results/fields.vti was left as it was" not in done.stderr:
        fail("%s: no sentence on standard error:\n%s" % (what, done.stderr))
    same_bytes(os.path.join(results, "fields.vti"), old)
    if os.listdir(results) != ["fields.vti"]:
        fail("%s: results/ holds %s" % (what, os.listdir(results)))


def faults(mpi, exe, shim):
    counts = ["33", "17", "9"]
    with tempfile.TemporaryDirectory() as folder:
        old = os.path.join(folder, "old.vti")
        for how, rank, encoding, durable in FAULTS:
            options = ["--one-file", "--encoding", encoding] + (["--durable"] if durable else [])
            run(mpi, 3, [exe, "8", "8", "8"] + options, folder)
            shutil.copyfile(os.path.join(folder, "results", "fields.vti"), old)
            asan = os.environ.get("ASAN_OPTIONS", "")
            faulty = ["env", "LD_PRELOAD=" + shim,
                      "ASAN_OPTIONS=%s:verify_asan_link_order=0" % asan,
                      "DOMAIN_FAULT_PWRITE=%s:/results/fields.vti." % how, exe] + counts + options
            plain = [exe] + counts + options
            # Rank `rank` of 3 faulty: MPMD, in rank order.
            args = []
            for r in range(3):
                args += (["-np", "1"] + (faulty if r == rank else plain) + [":"])
            done = mpirun(mpi, 0, args[:-1], folder)
            what = "%s on rank %d, %s%s" % (how, rank, encoding, " --durable" if durable else "")
            refused_whole(done, folder, old, what)
            print("%s: refused, the previous file kept" % what)


def full(mpi, exe):
    if os.geteuid() != 0:
        skip("mounting a tmpfs needs root")
    with tempfile.TemporaryDirectory() as folder:
        disk = os.path.join(folder, "full")
        os.mkdir(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", disk],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            skip("mount -t tmpfs is not permitted here: %s" % mounted.stderr.strip())
        try:
            work = os.path.join(disk, "w")
            os.mkdir(work)
            old = os.path.join(folder, "old.vti")
            filler = os.path.join(disk, "filler")
            # (encoding, --durable, bytes left free)
            for encoding, durable, room in [("raw", False, 60000), ("raw", True, 60000),
                                            ("ascii", False, 60000), ("base64", False, 60000),
                                            ("raw", False, 0)]:
                if os.path.exists(filler):
                    os.remove(filler)
                options = ["--one-file", "--encoding", encoding] + (["--durable"] if durable else [])
                run(mpi, 2, [exe, "8", "8", "8"] + options, work)
                shutil.copyfile(os.path.join(work, "results", "fields.vti"), old)
                st = os.statvfs(disk)
                free = st.f_bavail * st.f_frsize
                with open(filler, "wb") as f:
                    try:
                        f.write(b"\0" * max(0, free - room))
                    except OSError:
                        pass
                done = mpirun(mpi, 3, [exe, "33", "17", "9"] + options, work)
                what = "%s%s with %d bytes free" % (encoding, " --durable" if durable else "", room)
                refused_whole(done, work, old, what)
                print("%s: refused, the previous file kept" % what)
        finally:
            subprocess.run(["umount", disk], capture_output=True)


def main():
    mpi, consumer, exe, write_image, what = sys.argv[1:6]
    consumer, exe, write_image = (os.path.abspath(p) for p in (consumer, exe, write_image))
    if what == "blocks":
        blocks(mpi, consumer, exe, write_image, int(sys.argv[6]))
    elif what == "pvbatch":
        pvbatch(mpi, exe, sys.argv[6], os.path.abspath(sys.argv[7]))
    elif what == "kill":
        kill(mpi, exe, write_image, int(sys.argv[6]))
    elif what == "faults":
        faults(mpi, exe, os.path.abspath(sys.argv[6]))
    elif what == "full":
        full(mpi, exe)
    elif what == "large":
        with tempfile.TemporaryDirectory() as folder:
            done = mpirun(mpi, 2, [os.path.abspath(sys.argv[6]), folder], folder, timeout=600)
        print(done.stdout.strip())
        if done.returncode == 77:
            skip(done.stdout.strip())
        if done.returncode != 0:
            fail("shared_large exited with %d:\n%s%s" % (done.returncode, done.stdout, done.stderr))
    else:
        fail("unknown check %s" % what)


if __name__ == "__main__":
    main()
