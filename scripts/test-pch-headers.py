#!/usr/bin/env python3
"""Chooses the project headers each test executable's precompiled header holds.

Reads a list of "<executable> <source>" lines and follows the quoted includes
of every source through the project's headers (resolved as the compiler does:
the including file's folder first, then the include folders given). A header
goes into an executable's precompiled header when at least --share of its
sources reach it, directly or through other headers, and at least two do:
those are the headers its compiler runs would otherwise parse again in
nearly every batch. Headers that --exclude names (path patterns) and
everything only they reach stay out.

Writes one line per executable: the executable's name, then the chosen
headers that no other chosen header already includes, in the order the
sources first reach them (so a header comes after what it needs, as in the
sources). Run by the test build's configure step.
"""
import argparse
import fnmatch
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("sources", help='file of "<executable> <source>" lines')
    parser.add_argument("output", help="file the choice is written to")
    parser.add_argument("--include", action="append", default=[], help="include folder, in search order")
    parser.add_argument("--share", type=float, default=0.25, help="least share of sources reaching a header")
    parser.add_argument("--exclude", action="append", default=[], help="pattern of header paths left out")
    args = parser.parse_args()
    include_dirs = [os.path.realpath(d) for d in args.include]

    includes = {}  # file -> resolved project headers it includes, in order

    def resolve(name, including):
        for folder in [os.path.dirname(including)] + include_dirs:
            path = os.path.realpath(os.path.join(folder, name))
            if os.path.isfile(path):
                return path
        return None  # a system or generated header: not ours to choose

    def direct(path):
        if path not in includes:
            found = []
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if m:
                            header = resolve(m.group(1), path)
                            if header and not header.endswith((".c", ".cpp", ".cxx", ".inc")):
                                found.append(header)
            except OSError:
                pass
            includes[path] = found
        return includes[path]

    def excluded(header):
        relative = os.path.relpath(header, include_dirs[0]) if include_dirs else header
        return any(fnmatch.fnmatch(relative, pattern) for pattern in args.exclude)

    def reach(path):
        """Every project header the file reaches, in first-reached order."""
        order, seen, stack = [], set(), list(reversed(direct(path)))
        while stack:
            header = stack.pop()
            if header in seen or excluded(header):
                continue
            seen.add(header)
            order.append(header)
            stack.extend(reversed(direct(header)))
        return order

    executables = {}
    with open(args.sources, encoding="utf-8") as f:
        for line in f:
            if line.strip():
                name, source = line.split(None, 1)
                executables.setdefault(name, []).append(os.path.realpath(source.strip()))

    lines = []
    for name, sources in executables.items():
        count, first = {}, []
        for source in sources:
            for header in reach(source):
                if header not in count:
                    count[header] = 0
                    first.append(header)
                count[header] += 1
        least = max(2, args.share * len(sources))
        chosen = [h for h in first if count[h] >= least]
        inner = set()
        for header in chosen:
            inner.update(h for h in reach(header) if h != header)
        roots = [h for h in chosen if h not in inner]
        lines.append(" ".join([name] + roots))

    text = "\n".join(lines) + "\n"
    try:
        with open(args.output, encoding="utf-8") as f:
            if f.read() == text:
                return 0  # unchanged: leave the file's time alone
    except OSError:
        pass
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
