#!/usr/bin/env python3
"""The durable writes.

trace: as strace sees them, every file that a writer renames into place is
flushed (fsync or fdatasync on the file itself) before its rename, and the
folder that holds it right after; written without the option, the same
renames happen and nothing is flushed.

failing: with every new file's flush failing (a preloaded shim), each
durable write fails with the I/O error and leaves the file it would have
replaced as it was (the same file, not a copy), and no new file behind.

usage: durable_check.py trace STRACE DURABLE_WRITES
       durable_check.py failing FSYNC_FAILS_SHIM DURABLE_WRITES
"""
import os
import re
import subprocess
import sys
import tempfile

SYNC = re.compile(r'^(?:\[pid\s+)?\d*\]?\s*(fsync|fdatasync)\((\d+)<(.*)>\)\s+=\s+0')
RENAME = re.compile(r'^(?:\[pid\s+)?\d*\]?\s*(rename|renameat|renameat2)\((.*)\)\s+=\s+0')
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')

# The names put in place, each as often as it is renamed into place.
EXPECTED = ['image.vti', 'run_000000.vti', 'run.pvd', 'run_000001.vti', 'run.pvd',
            'results/fields.vti']


def run_writes(program, mode, work, env=None, prefix=()):
    run = subprocess.run(list(prefix) + [program, mode, work], capture_output=True, text=True,
                         timeout=60, env=env)
    if run.returncode != 0:
        sys.exit('FAIL: %s run ended with %d: %s %s' % (mode, run.returncode, run.stdout,
                                                        run.stderr))
    return run


def trace(strace, program, mode, folder):
    log = os.path.join(folder, 'trace.log')
    work = os.path.join(folder, mode)
    os.mkdir(work)
    # LeakSanitizer cannot work under ptrace: in the sanitizer build it would
    # end the traced program with a failure of its own.
    env = dict(os.environ)
    env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS'), 'detect_leaks=0']))
    run = run_writes(program, mode, work, env,
                     [strace, '-f', '-y', '-o', log, '-e',
                      'trace=fsync,fdatasync,rename,renameat,renameat2'])
    if 'ok' not in run.stdout or any(not l.endswith(': ok') for l in
                                     run.stdout.splitlines() if ':' in l):
        sys.exit('FAIL: %s run: %s %s' % (mode, run.stdout, run.stderr))
    events = []
    with open(log) as f:
        for line in f:
            m = SYNC.match(line)
            if m:
                events.append(('sync', os.path.realpath(m.group(3))))
                continue
            m = RENAME.match(line)
            if m:
                names = QUOTED.findall(m.group(2))
                if len(names) != 2:
                    sys.exit('FAIL: cannot read the rename in %r' % line)
                # The results file is named relative to the folder it ran in.
                events.append(('rename', os.path.realpath(os.path.join(work, names[0])),
                               os.path.realpath(os.path.join(work, names[1]))))
    os.remove(log)
    return os.path.realpath(work), events


FILES = ['image.vti', 'run.pvd', 'run_000000.vti', 'run_000001.vti', 'results/fields.vti']


def failing(shim, program):
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        work = os.path.join(folder, 'work')
        os.mkdir(work)
        run_writes(program, 'plain', work)
        before = {}
        for name in FILES:
            path = os.path.join(work, name)
            with open(path, 'rb') as f:
                before[name] = (os.stat(path).st_ino, f.read())
        entries = sorted(os.listdir(work)), sorted(os.listdir(os.path.join(work, 'results')))
        env = dict(os.environ)
        env['LD_PRELOAD'] = shim
        env['DOMAIN_FAULT_FSYNC'] = '.tmp'
        # The shim is not built with the sanitizers, whose runtime then
        # does not come first.
        env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS'),
                                                     'verify_asan_link_order=0']))
        run = run_writes(program, 'durable', work, env)
        said = run.stdout.splitlines()
        io_error = os.strerror(5)
        for what in ('image', 'step 0', 'step 1'):
            if '%s: %s' % (what, io_error) not in said:
                failures.append('%s did not fail with %r: %s' % (what, io_error, said))
        if 'Could not write results/fields.vti' not in run.stderr:
            failures.append('the results file\'s failure not reported: %r' % run.stderr)
        for name in FILES:
            path = os.path.join(work, name)
            with open(path, 'rb') as f:
                now = (os.stat(path).st_ino, f.read())
            if now != before[name]:
                failures.append('%s replaced although its flush failed' % name)
        after = sorted(os.listdir(work)), sorted(os.listdir(os.path.join(work, 'results')))
        if after != entries:
            failures.append('entries %s, before %s' % (after, entries))
        print('failing flushes: %s; stderr %r' % (said, run.stderr.strip()))
    for f in failures:
        print('FAIL:', f)
    return 1 if failures else 0


def main():
    if sys.argv[1] == 'failing':
        return failing(sys.argv[2], sys.argv[3])
    strace, program = sys.argv[2:4]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        work, events = trace(strace, program, 'durable', folder)
        renames = [i for i, e in enumerate(events) if e[0] == 'rename']
        put = [os.path.relpath(events[i][2], work) for i in renames]
        if put != EXPECTED:
            failures.append('renamed into place: %s, expected %s' % (put, EXPECTED))
        for i in renames:
            _, source, target = events[i]
            before = events[renames[renames.index(i) - 1] + 1 if renames.index(i) > 0 else 0:i]
            if ('sync', source) not in before:
                failures.append('%s renamed without its new file %s flushed before' %
                                (target, source))
            folder_of = os.path.dirname(target)
            if i + 1 >= len(events) or events[i + 1] != ('sync', folder_of):
                failures.append('%s renamed, then %s instead of its folder %s flushed' %
                                (target, events[i + 1] if i + 1 < len(events) else 'nothing',
                                 folder_of))
        print('durable: %d renames, %d flushes' % (len(renames), len(events) - len(renames)))

        work, events = trace(strace, program, 'plain', folder)
        put = [os.path.relpath(e[2], work) for e in events if e[0] == 'rename']
        syncs = [e for e in events if e[0] == 'sync']
        if put != EXPECTED:
            failures.append('plain: renamed into place: %s, expected %s' % (put, EXPECTED))
        if syncs:
            failures.append('plain: flushed %s' % syncs)
        print('plain: %d renames, %d flushes' % (len(put), len(syncs)))
    for f in failures:
        print('FAIL:', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
