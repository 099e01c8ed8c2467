"""Runs one command on an X display of its own, a virtual one that Xvfb
makes for it and that is stopped when the command ends, and exits with the
command's status:

    python3 docs/with_xvfb.py pvbatch docs/render_nodes.py results/fields.vti /tmp/nodevol.png

Xvfb picks a free display number itself (-displayfd), so that runs side by
side never race for one, and it does not reset when a client leaves
(-noreset): a ParaView run connects several times, and a server that resets
between two connections refuses the second ("bad X server connection").
Debian: xvfb.
"""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile

SCREEN = "1280x1024x24"


@contextlib.contextmanager
def display(xvfb="Xvfb", timeout=30):
    """Starts Xvfb, yields its DISPLAY (":N") and stops it, also when the body
    fails. Raises RuntimeError when Xvfb does not come up."""
    log = tempfile.TemporaryFile()
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        [xvfb, "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
         "-screen", "0", SCREEN],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    os.close(write_end)
    try:
        # Xvfb writes the display number and a line feed once it accepts clients.
        with os.fdopen(read_end, "rb") as ready:
            number = ready.readline().strip()
        if not number.isdigit():
            server.wait(timeout)
            log.seek(0)
            raise RuntimeError("Xvfb did not start (status %s):\n%s"
                               % (server.returncode, log.read().decode(errors="replace")))
        yield ":" + number.decode()
    finally:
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
    with display(xvfb) as name:
        env = dict(os.environ, DISPLAY=name)
        status = subprocess.call(sys.argv[1:], env=env)
    sys.exit(status)


if __name__ == "__main__":
    main()
