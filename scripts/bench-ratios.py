#!/usr/bin/env python3
"""Runs every benchmark program given on the command line and prints, after
each program's own table, one line per measured case: our time against the
peer measured in the same run.

Cases pair by name: "BM_<Case>_Ours" is compared with every other
"BM_<Case>_<Peer>" that has the same arguments ("BM_Multiply_Ours" with
"BM_Multiply_Glm", "BM_Read_Ours/1000" with "BM_Read_Peer/1000"). Where a
program repeats its cases, the medians are compared. The ratio is our time
divided by the peer's, so below 1 means we are faster.

A program that exits with an error or leaves unreadable results, and a case
that reported an error (SkipWithError) or produced no time, is listed as a
failure at the end, and the exit code is then 1.

--smoke runs each program for a few iterations of every case only
(benchmark_min_time 0.001 s): a check that every benchmark still runs, with
no ratios printed."""
import json
import re
import subprocess
import sys
import tempfile


def run(program, smoke):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [program, "--benchmark_out=" + out.name, "--benchmark_out_format=json"]
        if smoke:
            command += ["--benchmark_min_time=0.001", "--benchmark_repetitions=1"]
        code = subprocess.call(command)
        if code != 0:
            print(f"{program}: exit code {code}")
            return None
        try:
            return json.load(open(out.name))
        except ValueError as e:
            print(f"{program}: unreadable results ({e})")
            return None


def times(results):
    """(name -> real time per iteration, medians where repetitions ran;
    failures as (name, why))."""
    plain, medians, failures = {}, {}, []
    for b in results.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            failures.append((b["name"], "error: " + b.get("error_message", "(no message)")))
            continue
        time = b.get("real_time")
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median" and time:
                medians[name] = time
        elif not time or not b.get("iterations", 1):
            failures.append((b["name"], "no time measured"))
        elif name not in plain:
            plain[name] = time
    plain.update(medians)
    if not results.get("benchmarks"):
        failures.append(("(program)", "no case ran"))
    return plain, failures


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
    args = sys.argv[1:]
    smoke = "--smoke" in args
    programs = [a for a in args if a != "--smoke"]
    failures = []
    for program in programs:
        print(f"== {program}", flush=True)
        results = run(program, smoke)
        if results is None:
            failures.append((program, "(program)", "exited with an error or left no results"))
            continue
        measured, failed = times(results)
        failures += [(program, name, why) for name, why in failed]
        rows = [] if smoke else list(pairs(measured))
        if rows:
            print(f"-- ratios (our time / peer time) for {program}")
            for case, peer, ratio in rows:
                print(f"   {case:<48} vs {peer:<12} {ratio:6.2f}")
    if failures:
        print(f"-- {len(failures)} failed:")
        for program, name, why in failures:
            print(f"   {program}: {name}: {why}")
        return 1
    print(f"-- every case of {len(programs)} programs ran" + (" (smoke run)" if smoke else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
