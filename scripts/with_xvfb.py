"""Runs one command on an X display of its own, a virtual one that Xvfb
makes for it and that is stopped when the command ends, and exits with the
command's status:

    python3 scripts/with_xvfb.py pvbatch scripts/render_nodes.py results/fields.vti /tmp/nodevol.png

Xvfb picks a free display number itself (-displayfd), so that runs side by
side never race for one, and it does not reset when a client leaves
(-noreset): a ParaView run connects several times, and a server that resets
between two connections refuses the second ("bad X server connection").
Debian: xvfb.
"""
import contextlib
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SCREEN = "1280x1024x24"


def _end_with_parent():
    """In the child before it runs Xvfb (Linux): the server gets SIGTERM
    when the process that started it dies, even by SIGKILL."""
    try:
        ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def _read_line(fd, timeout):
    """The first line written to the pipe `fd` within `timeout` seconds, less
    its line feed: what came before the end, the writer's exit or the time."""
    deadline = time.monotonic() + timeout
    got = b""
    while not got.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, 64)
        if not chunk:
            break
        got += chunk
    return got.strip()


@contextlib.contextmanager
def display(xvfb="Xvfb", timeout=30):
    """Starts Xvfb, yields its DISPLAY (":N") and stops it, also when the body
    fails. Raises RuntimeError when Xvfb does not say within `timeout`
    seconds that it accepts clients."""
    log = tempfile.TemporaryFile()
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        [xvfb, "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
         "-screen", "0", SCREEN],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
        preexec_fn=_end_with_parent if sys.platform.startswith("linux") else None)
    os.close(write_end)
    try:
        # Xvfb writes the display number and a line feed once it accepts
        # clients.
        number = _read_line(read_end, timeout)
        os.close(read_end)
        read_end = None
        if not number.isdigit():
            if server.poll() is None:
                server.kill()
            server.wait()
            log.seek(0)
            said = " ".join(log.read().decode(errors="replace").split())
            if server.returncode == -signal.SIGKILL:
                raise RuntimeError("Xvfb was not ready within %g s%s"
                                   % (timeout, ": " + said if said else ""))
            raise RuntimeError("Xvfb did not start (status %s)%s"
                               % (server.returncode, ": " + said if said else ""))
        yield ":" + number.decode()
    finally:
        if read_end is not None:
            os.close(read_end)
        if server.poll() is None:
            server.terminate()
            try:
                server.wait(timeout)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        log.close()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        sys.exit("Xvfb not found (Debian: xvfb)")
    # A SIGTERM (timeout, kill) ends the command's wait the way Ctrl-C does,
    # so that the server is stopped on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        with display(xvfb) as name:
            env = dict(os.environ, DISPLAY=name)
            status = subprocess.call(sys.argv[1:], env=env)
    except RuntimeError as e:
        sys.exit("with_xvfb.py: %s" % e)
    except OSError as e:
        sys.exit("with_xvfb.py: cannot run %s: %s" % (sys.argv[1], e.strerror))
    sys.exit(status)


if __name__ == "__main__":
    main()
