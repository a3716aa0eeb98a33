#!/usr/bin/env python3
"""A short digest of the failed tests of the last ctest run, printed last so
that a log cut to its tail still says what failed, where and with which
shuffle seed.

usage: test-failures.py LastTest.log [LastTestsFailed.log]
"""
import re
import sys

MAX_LINES_PER_TEST = 6


def sections(log):
    """Yields (test name, output) for every test in ctest's LastTest.log."""
    name, lines = None, []
    for line in log.splitlines():
        m = re.match(r'^\d+/\d+ Test: (\S+)$', line)
        if m:
            if name is not None:
                yield name, lines
            name, lines = m.group(1), []
        elif name is not None:
            lines.append(line)
    if name is not None:
        yield name, lines


def digest(name, lines):
    out = []
    seed = next((m.group(1) for l in lines for m in [re.search(r'with a seed of (\d+)', l)] if m), None)
    failures = [l for l in lines if re.search(r':\d+: Failure$', l) or 'ERROR: AddressSanitizer' in l
                or 'runtime error:' in l or 'ERROR: LeakSanitizer' in l]
    cases = sorted({m.group(1).rstrip(',') for l in lines for m in [re.match(r'^\[  FAILED  \] (\S+\.\S+)', l)] if m})
    timeout = any('Test timeout' in l or 'Timeout' in l and 'Test:' in l for l in lines)
    head = f"{name}: seed {seed or '-'}"
    if timeout:
        head += ", timed out"
    out.append(head)
    for case in cases[:3]:
        out.append(f"  case {case}")
    for failure in list(dict.fromkeys(failures))[:MAX_LINES_PER_TEST - len(out)]:
        i = lines.index(failure)
        follow = ' '.join(l.strip() for l in lines[i + 1:i + 4])
        out.append(f"  {failure.strip()} {follow[:160]}")
    if not cases and not failures:
        tail = [l for l in lines if l.strip()][-3:]
        out.extend('  ' + l[:200] for l in tail)
    return out


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], encoding='utf-8', errors='replace') as f:
            log = f.read()
    except OSError as e:
        print(f"test-failures: {e}", file=sys.stderr)
        return 2
    failed = None
    if len(sys.argv) > 2:
        try:
            with open(sys.argv[2], encoding='utf-8', errors='replace') as f:
                failed = {line.split(':', 1)[1].strip() for line in f if ':' in line}
        except OSError:
            failed = None
    print("\n== digest of the failed tests ==")
    for name, lines in sections(log):
        passed = any(re.match(r'^Test Passed\.?$', l) for l in lines[-10:]) or \
            any('Test Passed' in l for l in lines[-4:])
        if failed is not None and name not in failed:
            continue
        if failed is None and passed:
            continue
        for line in digest(name, lines):
            print(line)
    return 0


if __name__ == '__main__':
    sys.exit(main())
