#!/usr/bin/env python3
"""Writes cmake/LibPchHeaders.cmake: for each library of the test build's
batches, the project headers its precompiled header holds.

Rule: a project header goes in when the files of the library that reach it
(directly or through other project headers) cost, summed, at least a third of
what parsing it in every file of the library would cost; that is, when at
least a third of the library's source files reach it. A header reached by
fewer would, in the files that do not need it, cost more parse time than it
saves and would bring names into them they never asked for. Only the chosen
headers that no other chosen header already includes are listed: the rest
come with them. Libraries with fewer than MIN_STEPS compile steps get none,
as their header would cost about as much as it saves. Run from anywhere:

    python3 scripts/lib-pch-headers.py
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "cmake", "LibPchHeaders.cmake")
SHARE = 1 / 3
MIN_STEPS = 4
BATCH = 8

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LIBRARY = re.compile(r'ferro_library\(\s*(\S+)([^)]*)\)', re.S)
ALONE = re.compile(r'ferro_library_alone\(\s*(\S+)([^)]*)\)', re.S)


def project_includes(path, cache={}):
    if path not in cache:
        found = []
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name in INCLUDE.findall(text):
            for base in (os.path.dirname(path), ROOT):
                cand = os.path.normpath(os.path.join(base, name))
                if os.path.isfile(cand):
                    found.append(cand)
                    break
        cache[path] = found
    return cache[path]


def closure(path, cache={}):
    if path not in cache:
        seen = set()
        todo = list(project_includes(path))
        while todo:
            h = todo.pop()
            if h in seen:
                continue
            seen.add(h)
            todo.extend(project_includes(h))
        cache[path] = seen
    return cache[path]


def libraries():
    for dirpath, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in ("build", ".git", "tests", "tools", "bench")]
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(dirpath, "CMakeLists.txt")) as f:
            text = f.read()
        # The platform layer builds one file per run, without batches.
        if "ferro_library_batches" in text or "platform" == os.path.relpath(dirpath, ROOT):
            continue
        for folder, rest in LIBRARY.findall(text):
            if folder.startswith("${"):
                continue
            yield folder, "RECURSE" in rest.split()


def alone_files():
    alone = set()
    with open(os.path.join(ROOT, "cmake", "UnityAlone.cmake")) as f:
        text = f.read()
    for lib, rest in ALONE.findall(text):
        for name in rest.split():
            alone.add((lib, name))
    return alone


def sources(folder, recurse):
    top = os.path.join(ROOT, folder)
    out = []
    for dirpath, dirs, files in os.walk(top):
        out += [os.path.join(dirpath, f) for f in files if f.endswith(".cpp")]
        if not recurse:
            break
    return sorted(out)


def main():
    alone = alone_files()
    lines = ["# Written by scripts/lib-pch-headers.py: run it again after moving includes",
             "# about. The project headers of each library's precompiled header in the",
             "# test build's batches (see ferro_library_batches in cmake/Ferro.cmake).", ""]
    for folder, recurse in sorted(libraries()):
        name = "fw_" + folder.replace("/", "_")
        files = sources(folder, recurse)
        if not files:
            continue
        n_alone = sum((name, os.path.relpath(f, os.path.join(ROOT, folder))) in alone for f in files)
        steps = n_alone + -(-(len(files) - n_alone) // BATCH)
        if steps < MIN_STEPS:
            continue
        reach = {}
        for f in files:
            for h in closure(f):
                reach[h] = reach.get(h, 0) + 1
        chosen = {h for h, n in reach.items() if n >= SHARE * len(files)}
        # A header of the library's own source files only (a .cpp's private
        # header in its folder) still counts: the rule treats all alike.
        roots = sorted(h for h in chosen if not any(h in closure(o) for o in chosen if o != h))
        if not roots:
            continue
        lines.append(f"set(FERRO_LIB_PCH_{name}")
        lines += [f"  {os.path.relpath(h, ROOT)}" for h in roots]
        lines[-1] += ")"
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
