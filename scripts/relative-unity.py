#!/usr/bin/env python3
"""Rewrites the unity sources CMake generated under a build folder so that
they include their files by paths relative to the unity file itself, not by
the checkout's absolute folder: two clones in different folders (each with
its build folder at the same place inside it) then give the compiler the
same text, and the compiler cache shares their objects. CMake writes the
absolute form again when it regenerates the build; `make test` runs this
after configuring. Usage: relative-unity.py <build folder> <source root>"""
import os
import re
import sys


def main():
    build, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]).rstrip("/") + "/"
    include = re.compile(r'^#include "(' + re.escape(root) + r'[^"]+)"', re.M)
    changed = 0
    for folder, _, files in os.walk(build):
        if os.path.basename(folder) != "Unity":
            continue
        for name in files:
            if not re.match(r"unity_.*\.(cxx|c)$", name):
                continue
            path = os.path.join(folder, name)
            text = open(path).read()
            new = include.sub(lambda m: '#include "' + os.path.relpath(m.group(1), folder) + '"', text)
            if new != text:
                with open(path, "w") as out:
                    out.write(new)
                changed += 1
    print(f"{changed} unity sources made relative")


if __name__ == "__main__":
    main()
