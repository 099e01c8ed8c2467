"""What the MPI checks share: the ranks of a job that runs in a folder, and
one read of a parallel data set by VTK's reader, judged whole, loud or wrong.
"""
import os
import tempfile


def rank_pids(folder):
    """The domain-mpi processes that run in `folder`."""
    pids = []
    here = os.path.realpath(folder)
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            if os.path.basename(os.readlink("/proc/%s/exe" % d)) == "domain-mpi" and \
                    os.path.realpath(os.readlink("/proc/%s/cwd" % d)) == here:
                pids.append(int(d))
        except OSError:
            pass
    return pids


def judge_read(reader_class, path, log, expected, arrays_of):
    """Reads `path` once with a new `reader_class`: "loud" where VTK reports
    an error (its error code, or an ERROR it printed to `log`, a
    vtkStringOutputWindow), "whole" where arrays_of(image) is what `expected`
    holds for the extent read, else "wrong"; and the extent read (None where
    loud)."""
    before = len(log.GetOutput())
    r = reader_class()
    r.SetFileName(path)
    r.Update()
    if r.GetErrorCode() != 0 or "ERROR" in log.GetOutput()[before:]:
        return "loud", None
    img = r.GetOutput()
    got = arrays_of(img)
    if got is not None and expected.get(img.GetExtent()) == got:
        return "whole", img.GetExtent()
    return "wrong", img.GetExtent()


def session_env():
    """The environment for one mpirun: a TMPDIR of its own. OpenMPI makes
    its session folder under TMPDIR by host and user alone and removes it as
    it ends, so two mpiruns that start or end at once race for that one
    folder ("A call to mkdir was unable to create the desired directory ...
    File exists") and one fails before it runs anything."""
    env = dict(os.environ)
    env["TMPDIR"] = tempfile.mkdtemp(prefix="mpirun-", dir=os.environ.get("TMPDIR"))
    return env
