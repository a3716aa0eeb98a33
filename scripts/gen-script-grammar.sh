#!/usr/bin/env bash
# Regenerates the engine script language's parser from its grammar. The
# generated file is kept in the tree so that the build needs no bison.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/script/compiler"
bison --no-lines -Wno-other -Werror=conflicts-sr -Werror=conflicts-rr -o ScriptGrammar.cpp ScriptGrammar.y
