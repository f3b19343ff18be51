#!/usr/bin/env python3
"""Mutation testing: plants one-line faults, one at a time, in a scratch copy
of the tree, rebuilds it, runs the test binary and records whether a test
failed (killed), none did (survived) or the fault did not build (stillborn).

    cp -a TREE /tmp/mut-src && cmake -S /tmp/mut-src -B /tmp/mut-src/build \\
        -DCMAKE_BUILD_TYPE=Release && cmake --build /tmp/mut-src/build -j4
    tests/mutation/run_mutants.py /tmp/mut-src tests/mutation/mutants.tsv results.tsv [ID,ID...]

Never point it at a worktree: it edits the sources it is given, and puts each
file back after its fault. A mutant already in the results file is skipped,
so an interrupted run goes on where it stopped.

The list has one mutant a line, tab-separated: ID, FILE, LINE, OLD, NEW. The
first OLD on the line nearest LINE that holds it becomes NEW. A line
"#filter<TAB>PREFIX<TAB>PATTERN" runs the mutants whose ID starts with PREFIX
against the GoogleTest filter PATTERN first; the whole suite runs when that
kills nothing (unless FOCUSED=1) and for mutants without a filter.
"""
import os
import signal
import subprocess
import sys
import time

SHARDS = 4            # test processes at once, as ctest -j4
TIMEOUT = 300         # seconds for one run of the tests
NEAR = 40             # how far from LINE the text may have moved


def default_signals():
    # A run started in the background or under nohup ignores some ending
    # signals; the tests of signal handling need their default actions.
    for s in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(s, signal.SIG_DFL)


def run_tests(tree, pattern):
    """The names of the tests that failed, sharded over SHARDS processes."""
    binary = os.path.join(tree, 'build', 'tests', 'velkan_tests')
    runs = []
    for i in range(SHARDS):
        log = f'{tree}/build/mutant-shard{i}.log'
        env = dict(os.environ, GTEST_TOTAL_SHARDS=str(SHARDS), GTEST_SHARD_INDEX=str(i))
        args = [binary] + ([f'--gtest_filter={pattern}'] if pattern else [])
        with open(log, 'w') as out:
            runs.append((subprocess.Popen(args, env=env, stdout=out, stderr=subprocess.STDOUT,
                                          preexec_fn=default_signals, cwd=os.path.dirname(binary)), log))
    failed = []
    deadline = time.time() + TIMEOUT
    for process, log in runs:
        try:
            status = process.wait(timeout=max(1, deadline - time.time()))
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            failed.append('timeout')
            continue
        if status == 0:
            continue
        names = [line.split()[3] for line in open(log, errors='replace')
                 if line.startswith('[  FAILED  ]') and len(line.split()) > 3 and 'listed' not in line]
        failed += names or [f'status {status}']
    return sorted(set(n.rstrip(',') for n in failed))


def plant(path, line, old, new):
    """The file's text with the fault, or None when OLD is not near LINE."""
    lines = open(path).read().split('\n')
    candidates = [i for i in range(max(0, line - 1 - NEAR), min(len(lines), line + NEAR)) if old in lines[i]]
    if not candidates:
        return None
    at = min(candidates, key=lambda i: abs(i - (line - 1)))
    lines[at] = lines[at].replace(old, new, 1)
    return '\n'.join(lines)


def main():
    tree, listing, results = sys.argv[1:4]
    only = set(sys.argv[4].split(',')) if len(sys.argv) > 4 else None
    focused = os.environ.get('FOCUSED') == '1'
    done = {l.split('\t')[0] for l in open(results)} if os.path.exists(results) else set()
    filters, mutants = {}, []
    for raw in open(listing):
        fields = raw.rstrip('\n').split('\t')
        if fields[0] == '#filter':
            filters[fields[1]] = fields[2]
        elif raw.strip() and not raw.startswith('#'):
            mutants.append(fields)
    for mid, file, line, old, new in mutants:
        if (only and mid not in only) or mid in done:
            continue
        path = os.path.join(tree, file)
        original = open(path).read()
        mutated = plant(path, int(line), old, new)
        if mutated is None:
            fate, why = 'not found', ''
        else:
            try:
                open(path, 'w').write(mutated)
                built = subprocess.run(['cmake', '--build', os.path.join(tree, 'build'), '-j4', '--target',
                                        'velkan_tests'], capture_output=True).returncode == 0
                if not built:
                    fate, why = 'stillborn', ''
                else:
                    pattern = next((p for prefix, p in filters.items() if mid.startswith(prefix)), None)
                    failed = run_tests(tree, pattern)
                    if not failed and pattern and not focused:
                        failed = run_tests(tree, None)
                    fate, why = ('killed', ' '.join(failed[:4])) if failed else ('survived', '')
            finally:
                open(path, 'w').write(original)
        with open(results, 'a') as out:
            out.write(f'{mid}\t{file}:{line}\t{fate}\t{why}\n')
        print(f'{mid}\t{fate}\t{why}', flush=True)


if __name__ == '__main__':
    main()
