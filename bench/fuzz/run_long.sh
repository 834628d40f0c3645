#!/usr/bin/env bash
# Runs each fuzz target for a long while, one after another, from its seed corpus plus what
# earlier long runs found (kept under build-fuzz/corpus, so runs build on each other).
#
#   bench/fuzz/run_long.sh [seconds per target]     (default 600)
#   TARGETS="request_reader" bench/fuzz/run_long.sh  (some targets only)
#
# Set NICE=19 to run at the lowest priority on a shared machine. Prints, per target, the
# executions, the coverage reached and any crash; a crashing input is kept as crash-* in
# build-fuzz/work/<target>, and the script then exits non-zero.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
build=${KVT_FUZZ_BUILD_DIR:-$root/build-fuzz}
nice_level=${NICE:-0}

"$root/scripts/deps.sh"
cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" >/dev/null

status=0
for target in ${TARGETS:-file_names request_reader saved_list preference_file}; do
    corpus="$build/corpus/$target"
    work="$build/work/$target"
    mkdir -p "$corpus" "$work"
    echo "== $target: ${seconds}s"
    # New inputs are added to the kept corpus; the seeds are read only.
    if ! nice -n "$nice_level" "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/" \
        "$corpus" "$root/tests/fuzz/corpus/$target" >"$work/log.txt" 2>&1; then
        status=1
    fi
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units|^stat::peak_rss_mb|ERROR|SUMMARY' \
        "$work/log.txt" || true
    echo "corpus: $(ls "$corpus" | wc -l) inputs; failing inputs: $(ls "$work" | grep -cE '^(crash|leak|timeout|oom)-' || true)"
done
exit "$status"
