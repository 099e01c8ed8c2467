#!/usr/bin/env python3
"""The durable writes as strace sees them: every file that a writer renames
into place is flushed (fsync or fdatasync on the file itself) before its
rename, and the folder that holds it right after; written without the option,
the same renames happen and nothing is flushed.

usage: durable_check.py STRACE DURABLE_WRITES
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


def trace(strace, program, mode, folder):
    log = os.path.join(folder, 'trace.log')
    work = os.path.join(folder, mode)
    os.mkdir(work)
    # LeakSanitizer cannot work under ptrace: in the sanitizer build it would
    # end the traced program with a failure of its own.
    env = dict(os.environ)
    env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS'), 'detect_leaks=0']))
    run = subprocess.run([strace, '-f', '-y', '-o', log, '-e',
                          'trace=fsync,fdatasync,rename,renameat,renameat2',
                          program, mode, work], capture_output=True, text=True, timeout=60,
                         env=env)
    if run.returncode != 0:
        sys.exit('FAIL: %s run ended with %d: %s %s' % (mode, run.returncode, run.stdout,
                                                        run.stderr))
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


def main():
    strace, program = sys.argv[1:3]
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
