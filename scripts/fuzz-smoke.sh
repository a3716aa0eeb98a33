#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for a fixed time on its kept
# corpus, with inputs up to 256 KB and a 512 MB memory limit, a few targets
# at a time, and prints one line per target: seconds run, runs made, corpus
# size and what it found.
#
#   scripts/fuzz-smoke.sh [target...]
#
# FUZZ_SECONDS (default 60) is each target's time, FUZZ_JOBS (default 3)
# how many run at once. Build the targets first (`make fuzz`). New inputs go
# to build/fuzz/smoke/<target>/new/, never into the kept corpus; a fault's
# input is saved as build/fuzz/smoke/<target>/crash-* (or leak-, oom-,
# timeout-) and its report is build/fuzz/smoke/<target>/log. Any finding, or a
# target not built, makes the run exit 1 after a list of the findings (target,
# report line, saved input, log). Copy an input that found a fault into
# tests/fuzz/corpus/<target>/ once the fault is fixed.
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="$ROOT/build/fuzz/tests"
OUT="$ROOT/build/fuzz/smoke"
SECONDS_EACH="${FUZZ_SECONDS:-60}"
JOBS="${FUZZ_JOBS:-3}"

if [ ! -d "$BIN" ]; then
    echo "no fuzz build in $BIN: run 'make fuzz' first" >&2
    exit 2
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for exe in "$BIN"/fuzz_*; do
        [ -x "$exe" ] && targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
    done
fi

run_one() {
    local name="$1" exe="$BIN/fuzz_$1" dir="$OUT/$1"
    rm -rf "$dir"
    mkdir -p "$dir/new"
    if [ ! -x "$exe" ]; then
        printf '%-28s missing: no %s\n' "$name" "$exe"
        printf '%s\t%s\t%s\t%s\n' "$name" "not built" "-" "-" >>"$OUT/findings.tsv"
        return
    fi
    # A target's token dictionary, when it has one, steers mutations towards
    # the names its files use.
    local dict=()
    [ -f "$ROOT/tests/fuzz/dict/$1.dict" ] && dict=(-dict="$ROOT/tests/fuzz/dict/$1.dict")
    local start=$SECONDS
    # UBSan halts (the fuzz build also compiles it non-recoverable);
    # LP_NUM_THREADS=0 and ALSOFT_DRIVERS=null as in the test build, so
    # targets that draw or play sound behave the same here. A quarantine of
    # 64 MB (of the sanitizer's 256) keeps the freed blocks of large inputs
    # from filling the memory limit, which is meant for the target's own.
    LP_NUM_THREADS=0 ALSOFT_DRIVERS=null \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=0:intercept_tls_get_addr=0:quarantine_size_mb=64 \
        "$exe" -max_total_time="$SECONDS_EACH" -max_len=262144 -rss_limit_mb=512 -timeout=60 \
        -print_final_stats=1 "${dict[@]}" -artifact_prefix="$dir/" "$dir/new" "$ROOT/tests/fuzz/corpus/$name" \
        >"$dir/log" 2>&1
    local rc=$? took=$((SECONDS - start))
    local runs corpus found slow
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
    corpus=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$dir/log" | tail -1 | sed 's/corp: //')
    found=$(cd "$dir" && ls -1 crash-* leak-* oom-* timeout-* 2>/dev/null | tr '\n' ' ')
    slow=$(cd "$dir" && ls -1 slow-unit-* 2>/dev/null | wc -l)
    if [ $rc -eq 0 ] && [ -z "$found" ]; then
        local note="nothing found"
        [ "$slow" -gt 0 ] && note="no fault; $slow input(s) over 10 s saved as slow-unit-*"
        printf '%-28s %4ss  %9s runs  corpus %-12s %s\n' "$name" "$took" "${runs:-?}" "${corpus:-?}" "$note"
    else
        local what
        what=$(grep -m1 -oE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)[^(]*|runtime error: .*' "$dir/log")
        printf '%-28s %4ss  %9s runs  corpus %-12s FOUND (exit %s) %s: %s\n' "$name" "$took" "${runs:-?}" \
            "${corpus:-?}" "$rc" "${what:-see log}" "${found:-no input saved}"
        # One line a finding for the summary at the end: target, report
        # line, saved input and log, all findable from the project root.
        local input
        for input in ${found:-}; do
            printf '%s\t%s\t%s\t%s\n' "$name" "${what:-see log}" "build/fuzz/smoke/$name/$input" \
                "build/fuzz/smoke/$name/log" >>"$OUT/findings.tsv"
        done
        [ -z "$found" ] && printf '%s\t%s\t%s\t%s\n' "$name" "${what:-exit $rc}" "no input saved" \
            "build/fuzz/smoke/$name/log" >>"$OUT/findings.tsv"
    fi
}
export -f run_one
export BIN OUT ROOT SECONDS_EACH

mkdir -p "$OUT"
rm -f "$OUT/findings.tsv"
printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$1"' _ {} | tee "$OUT/summary.txt"

# Any crash, leak, timeout, out-of-memory or undefined-behaviour report, or
# a target that is not built, fails the run; each is listed once more here.
if [ -s "$OUT/findings.tsv" ]; then
    echo
    echo "$(sort -u "$OUT/findings.tsv" | wc -l) finding(s):"
    sort -u "$OUT/findings.tsv" | while IFS=$'\t' read -r target report input log; do
        printf '  %s: %s\n    input: %s\n    log:   %s\n' "$target" "$report" "$input" "$log"
    done
    exit 1
fi
echo
echo "${#targets[@]} target(s), no finding"
