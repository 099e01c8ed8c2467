"""What the outside-reader checks share: their verdicts and one run of the
built program in a fresh folder.

A check exits 0 on success, 1 on a failed check and 77 (skipped) when its
tool is missing, except where the build requires every tool
(DOMAIN_REQUIRE_TOOLS=1 in the environment), where a missing tool fails.
"""
import os
import subprocess
import sys


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def skip(msg):
    if os.environ.get("DOMAIN_REQUIRE_TOOLS") == "1":
        fail(msg + " (DOMAIN_REQUIRE_TOOLS is on)")
    print("SKIP: " + msg)
    sys.exit(77)


def run_program(exe, folder):
    """Runs the program in folder with standard input at its end; returns the
    path of the results file."""
    done = subprocess.run([os.path.abspath(exe)], cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)
    if done.returncode != 0:
        fail("program exited with %d; its output:\n%s%s"
             % (done.returncode, done.stdout.decode(errors="replace"),
                done.stderr.decode(errors="replace")))
    return os.path.join(folder, "results", "fields.vti")
