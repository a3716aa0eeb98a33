#!/usr/bin/env python3
"""Runs every benchmark program given on the command line and prints, after
each program's own table, one line per measured case: our time against the
peer measured in the same run.

Cases pair by name: "BM_<Case>_Ours" is compared with every other
"BM_<Case>_<Peer>" that has the same arguments ("BM_Multiply_Ours" with
"BM_Multiply_Glm", "BM_Read_Ours/1000" with "BM_Read_Peer/1000"). Where a
program repeats its cases, the medians are compared. The ratio is our time
divided by the peer's, so below 1 means we are faster."""
import json
import re
import subprocess
import sys
import tempfile


def run(program):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        code = subprocess.call([program, "--benchmark_out=" + out.name,
                                "--benchmark_out_format=json"])
        if code != 0:
            print(f"{program}: exit code {code}")
            return None
        try:
            return json.load(open(out.name))
        except ValueError as e:
            print(f"{program}: unreadable results ({e})")
            return None


def times(results):
    """Name -> real time per iteration, medians where repetitions ran."""
    plain, medians = {}, {}
    for b in results.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = b["real_time"]
        elif name not in plain:
            plain[name] = b["real_time"]
    plain.update(medians)
    return plain


def pairs(measured):
    shape = re.compile(r"^(BM_.+)_Ours(/.*)?$")
    for name, ours in sorted(measured.items()):
        m = shape.match(name)
        if not m:
            continue
        case, args = m.group(1), m.group(2) or ""
        for other, theirs in sorted(measured.items()):
            o = re.match(re.escape(case) + r"_([A-Za-z0-9]+)" + re.escape(args) + "$", other)
            if o and o.group(1) != "Ours" and theirs > 0:
                yield case[3:] + args, o.group(1), ours / theirs


def main():
    failed = False
    for program in sys.argv[1:]:
        print(f"== {program}", flush=True)
        results = run(program)
        if results is None:
            failed = True
            continue
        rows = list(pairs(times(results)))
        if rows:
            print(f"-- ratios (our time / peer time) for {program}")
            for case, peer, ratio in rows:
                print(f"   {case:<48} vs {peer:<12} {ratio:6.2f}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
