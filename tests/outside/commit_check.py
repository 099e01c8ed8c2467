"""The commit beside rivals, lost locks and failing flushes: a live writer's
files are never taken for a dead run's, whatever its rivals' locks, PID
namespaces or clean-up ages; a run whose files were taken fails; a flush
failing after the rename is reported as what it is.

usage: commit_check.py MPIRUN DOMAIN DOMAIN_MPI CONSUMER FAULT_SHIM locks HOW
       commit_check.py MPIRUN DOMAIN DOMAIN_MPI CONSUMER FAULT_SHIM namespace
       commit_check.py MPIRUN DOMAIN DOMAIN_MPI CONSUMER FAULT_SHIM cleanOlder
       commit_check.py MPIRUN DOMAIN DOMAIN_MPI CONSUMER FAULT_SHIM flushAfter
       commit_check.py MPIRUN DOMAIN DOMAIN_MPI CONSUMER FAULT_SHIM taken
       commit_check.py MPIRUN DOMAIN DOMAIN_MPI CONSUMER FAULT_SHIM replaced

locks:     every lock (flock and fcntl's) answering HOW (NOLOCK: success,
           locking nothing; EBADF, ENOSYS, ENOLCK: failure) in every process,
           for each writer (the serial program, domain-mpi's pieces and one
           file, a parallel series): one job paused just before its rename,
           its files an hour old, while a rival job writes the same file and
           cleans up; both exit 0 and the file left reads whole.
namespace: a run paused before its rename while a rival in another PID
           namespace (unshare -p -f --mount-proc) writes the same data set,
           both ways round: both exit 0 and the set reads whole.
cleanOlder: a run paused before its rename while rivals run with
           --clean-older-than 0, 1, 9223372037 (past a nanosecond clock) and
           the largest age: all exit 0 and its set reads whole.
flushAfter: --durable runs of the pieces and the one file whose folder
           flush fails just after the rename: status 1, and they say that the
           new file is in place, not that the old one was left.
taken:     a run whose run folder is taken away while it writes its index
           exits 1 with a sentence and leaves the previous set in place.
replaced:  a series continued over a step written twice keeps the set the
           step's index records as replaced.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from mpi_common import session_env
from outside_check import fail, skip


def vtk_readers():
    try:
        from vtkmodules.vtkIOXML import vtkXMLImageDataReader, vtkXMLPImageDataReader
    except ImportError as e:
        skip("VTK's Python readers are not installed (Debian: python3-paraview): %s" % e)
    return vtkXMLImageDataReader, vtkXMLPImageDataReader


def read_whole(path):
    """The number of points VTK reads from the file, failing on any error."""
    from vtkmodules.vtkCommonCore import vtkOutputWindow, vtkStringOutputWindow
    log = vtkStringOutputWindow()
    vtkOutputWindow.SetInstance(log)
    single, parallel = vtk_readers()
    reader = (parallel if path.endswith(".pvti") else single)()
    reader.SetFileName(path)
    reader.Update()
    text = log.GetOutput()
    if reader.GetErrorCode() != 0 or "ERROR" in text:
        fail("reading %s: error code %d %s" % (path, reader.GetErrorCode(), text))
    return reader.GetOutput().GetNumberOfPoints()


def mpi_job(mpi, ranks, args):
    return [mpi, "--allow-run-as-root", "--oversubscribe", "--bind-to", "none",
            "-np", str(ranks)] + args


def shimmed(shim, planted, command):
    """command run with the fault shim preloaded and `planted` set."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return (["env", "LD_PRELOAD=" + shim, "ASAN_OPTIONS=%s:verify_asan_link_order=0" % asan]
            + ["%s=%s" % kv for kv in planted.items()] + command)


def start(command, cwd):
    return subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, env=session_env(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish(job, what, status=0):
    out, err = job.communicate(timeout=120)
    if job.returncode != status:
        fail("%s exited with %d, not %d:\n%s%s" % (what, job.returncode, status, out, err))
    return out + err


def wait_for(flag, job, what):
    deadline = time.monotonic() + 60
    while not os.path.exists(flag):
        if job.poll() is not None or time.monotonic() > deadline:
            out, err = job.communicate(timeout=60)
            fail("%s never reached its pause (status %s):\n%s%s" % (what, job.returncode, out, err))
        time.sleep(0.01)


def age_everything(folder):
    """Every entry under folder changed an hour ago, as if its writer had
    been paused that long."""
    aged = time.time() - 3600
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            os.utime(os.path.join(root, name), (aged, aged), follow_symlinks=False)


def paused_against_rival(folder, paused, rival, renamed):
    """`paused` (a command that pauses at DOMAIN_FAULT_WAIT_FLAG, set to
    folder/paused by the caller) runs until its pause; its files are aged;
    `rival` runs to its end; then the paused job goes on. Both must exit 0
    with no complaint, and the paused job's rename must put its own file at
    `renamed`."""
    flag = os.path.join(folder, "paused")
    first = start(paused, folder)
    wait_for(flag, first, "the paused job")
    age_everything(os.path.join(folder, "results"))
    said = ""
    for command in rival if isinstance(rival[0], list) else [rival]:
        said += finish(start(command, folder), "the rival %s" % " ".join(command[-4:]))
    rivals = os.lstat(os.path.join(folder, renamed)).st_ino
    os.remove(flag)
    said += finish(first, "the paused job")
    if "ould not" in said:
        fail("a job could not write:\n%s" % said)
    if os.lstat(os.path.join(folder, renamed)).st_ino == rivals:
        fail("the paused job did not put its file at %s:\n%s" % (renamed, said))
    return said


WRITERS = {
    # name: (ranks, arguments after the program, file it renames, file to read)
    "serial": (None, [], "results/fields.vti", "results/fields.vti"),
    "pieces": (2, ["5", "6", "7"], "results/fields.pvti", "results/fields.pvti"),
    "oneFile": (2, ["5", "6", "7", "--one-file"], "results/fields.vti", "results/fields.vti"),
    "series": (2, ["continue", "results/s.pvd"], "results/s.pvd", "results/s_000000.pvti"),
}


def writer_command(mpi, programs, writer):
    ranks, args, _, _ = WRITERS[writer]
    domain, domain_mpi, consumer = programs
    if ranks is None:
        return [domain] + args
    return mpi_job(mpi, ranks, [consumer if writer == "series" else domain_mpi] + args)


def locks(mpi, programs, shim, how):
    for writer in WRITERS:
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "results"))
            flag = os.path.join(folder, "paused")
            _, _, renamed, result = WRITERS[writer]
            command = writer_command(mpi, programs, writer)
            lock = {"DOMAIN_FAULT_FLOCK": how}
            paused = dict(lock, DOMAIN_FAULT_WAIT_RENAME=renamed, DOMAIN_FAULT_WAIT_FLAG=flag)
            # The command's program (after mpirun's options) under the shim.
            at = 0 if command[0] != mpi else command.index("-np") + 2
            wrap = lambda planted: command[:at] + shimmed(shim, planted, command[at:])
            paused_against_rival(folder, wrap(paused), wrap(lock), renamed)
            points = read_whole(os.path.join(folder, result))
            left = sorted(os.listdir(os.path.join(folder, "results")))
            if any(e.endswith(".tmp") for e in left):
                fail("%s left temporaries: %s" % (writer, left))
            print("%s with locks answering %s: paused job and rival exit 0, %d points read, "
                  "results/ %s" % (writer, how, points, left))


def namespace(mpi, programs, shim):
    if not shutil.which("unshare"):
        skip("unshare not found (Debian: util-linux)")
    probe = subprocess.run(["unshare", "-p", "-f", "--mount-proc", "true"], capture_output=True)
    if probe.returncode != 0:
        skip("unshare -p -f --mount-proc is not permitted here: %s" % probe.stderr.decode())
    _, domain_mpi, _ = programs
    inside = ["unshare", "-p", "-f", "--mount-proc"]
    for paused_inside in (False, True):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "results"))
            flag = os.path.join(folder, "paused")
            planted = {"DOMAIN_FAULT_WAIT_RENAME": "results/fields.pvti",
                       "DOMAIN_FAULT_WAIT_FLAG": flag}
            paused = mpi_job(mpi, 1, shimmed(shim, planted, [domain_mpi, "9", "9", "9"]))
            rival = mpi_job(mpi, 1, [domain_mpi, "2", "2", "2"])
            if paused_inside:
                paused = inside + paused
            else:
                rival = inside + rival
            paused_against_rival(folder, paused, rival, "results/fields.pvti")
            points = read_whole(os.path.join(folder, "results", "fields.pvti"))
            if points != 9 * 9 * 9:
                fail("the paused run's set reads %d points, not 729" % points)
            print("paused %s another PID namespace, rival %s: both exit 0, the set whole"
                  % ("in" if paused_inside else "outside", "outside" if paused_inside else "in"))


def clean_older(mpi, programs, shim):
    _, domain_mpi, _ = programs
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "results"))
        planted = {"DOMAIN_FAULT_WAIT_RENAME": "results/fields.pvti",
                   "DOMAIN_FAULT_WAIT_FLAG": os.path.join(folder, "paused")}
        paused = mpi_job(mpi, 1, shimmed(shim, planted, [domain_mpi, "9", "9", "9"]))
        ages = ["0", "1", "9223372037", "9223372036854775807"]
        rivals = [mpi_job(mpi, 1, [domain_mpi, "2", "2", "2", "--clean-older-than", age])
                  for age in ages]
        paused_against_rival(folder, paused, rivals, "results/fields.pvti")
        points = read_whole(os.path.join(folder, "results", "fields.pvti"))
        if points != 9 * 9 * 9:
            fail("the paused run's set reads %d points, not 729" % points)
        print("rivals with --clean-older-than %s beside a paused live run: all exit 0, its "
              "set whole" % ", ".join(ages))


def taken(mpi, programs, shim):
    _, domain_mpi, _ = programs
    with tempfile.TemporaryDirectory() as folder:
        results = os.path.join(folder, "results")
        finish(start(mpi_job(mpi, 2, [domain_mpi, "4", "4", "4"]), folder), "the first run")
        before = open(os.path.join(results, "fields.pvti")).read()
        flag = os.path.join(folder, "paused")
        planted = {"DOMAIN_FAULT_WAIT_CLOSE": "results/fields.pvti.", "DOMAIN_FAULT_WAIT_FLAG": flag}
        job = start(mpi_job(mpi, 2, shimmed(shim, planted, [domain_mpi, "5", "5", "5"])), folder)
        wait_for(flag, job, "the run")
        # As a rival's clean-up would: the run's folder, pieces and marker.
        record = before.split()[5]
        for entry in os.listdir(results):
            path = os.path.join(results, entry)
            if os.path.isdir(path) and not entry.endswith(record):
                shutil.rmtree(path)
        os.remove(flag)
        said = finish(job, "the run whose files were taken", status=1)
        if "gone before putting" not in said or "another process removed this run's files" not in said:
            fail("no sentence for the taken files:\n%s" % said)
        if open(os.path.join(results, "fields.pvti")).read() != before:
            fail("the previous index was replaced")
        if read_whole(os.path.join(results, "fields.pvti")) != 64:
            fail("the previous set does not read whole")
        print("a run whose folder was taken: status 1, %r; the previous set whole"
              % [l for l in said.splitlines() if "gone" in l][0])


def flush_after(mpi, programs, shim):
    """--durable runs whose folder flush fails just after the rename, for
    the pieces and the one file: status 1, and what they print says that the
    new file is in place (it is), not that the old one was left."""
    _, domain_mpi, _ = programs
    for args, renamed in ((["--durable"], "results/fields.pvti"),
                          (["--durable", "--one-file"], "results/fields.vti")):
        with tempfile.TemporaryDirectory() as folder:
            finish(start(mpi_job(mpi, 2, [domain_mpi, "4", "4", "4"] + args[1:]), folder),
                   "the first run")
            before = os.lstat(os.path.join(folder, renamed)).st_ino
            planted = {"DOMAIN_FAULT_FSYNC_AFTER_RENAME": renamed}
            said = finish(start(mpi_job(mpi, 2, shimmed(shim, planted, [domain_mpi, "5", "5", "5"]
                                                        + args)), folder),
                          "the run whose flush failed after the rename", status=1)
            if os.lstat(os.path.join(folder, renamed)).st_ino == before:
                fail("%s: the new file is not in place" % renamed)
            if read_whole(os.path.join(folder, renamed)) != 125:
                fail("%s: the new file does not read whole" % renamed)
            if "left as it was" in said or "is the new one, though not yet durable" not in said:
                fail("%s: what the run printed is not what happened:\n%s" % (renamed, said))
            print("%s: %r" % (" ".join(args), [l for l in said.splitlines() if "ould not" in l
                                               or "new one" in l]))


def replaced(mpi, programs, shim):
    _, _, consumer = programs
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "results"))
        for _ in range(2):
            finish(start(mpi_job(mpi, 2, [consumer, "slabs", "results/s_000000.pvti", "raw"]),
                         folder), "a commit of the step")
        head = open(os.path.join(folder, "results", "s_000000.pvti")).readline().split()
        named, first = head[5], head[7]
        with open(os.path.join(folder, "results", "s.pvd"), "w") as pvd:
            pvd.write('<?xml version="1.0"?>\n<VTKFile type="Collection" version="0.1">\n'
                      '<Collection>\n<DataSet timestep="0" file="s_000000.pvti"/>\n'
                      '</Collection>\n</VTKFile>\n')
        finish(start(mpi_job(mpi, 2, [consumer, "continue", "results/s.pvd"]), folder),
               "the continued series")
        for run in (named, first):
            if not os.path.isdir(os.path.join(folder, "results", "s_000000." + run)):
                fail("the series' sweep removed run %s, which the step's index %s"
                     % (run, "names" if run == named else "records as replaced"))
        print("the step's named set and its replaced set both kept: %s" % sorted(
            os.listdir(os.path.join(folder, "results"))))


def main():
    os.environ.pop("DISPLAY", None)
    os.environ["HWLOC_COMPONENTS"] = "-gl"
    if len(sys.argv) < 7:
        fail(__doc__)
    mpi, domain, domain_mpi, consumer, shim, mode = sys.argv[1:7]
    rest = sys.argv[7:]
    programs = tuple(os.path.abspath(p) for p in (domain, domain_mpi, consumer))
    if mode == "locks" and len(rest) == 1 and rest[0] in ("NOLOCK", "EBADF", "ENOSYS", "ENOLCK"):
        locks(mpi, programs, shim, rest[0])
    elif mode == "namespace" and not rest:
        namespace(mpi, programs, shim)
    elif mode == "cleanOlder" and not rest:
        clean_older(mpi, programs, shim)
    elif mode == "flushAfter" and not rest:
        flush_after(mpi, programs, shim)
    elif mode == "taken" and not rest:
        taken(mpi, programs, shim)
    elif mode == "replaced" and not rest:
        replaced(mpi, programs, shim)
    else:
        fail(__doc__)
    print("ok")


if __name__ == "__main__":
    main()
