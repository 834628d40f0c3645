#!/usr/bin/env bash
# Runs one fuzz target for a while from its seed corpus.
#   run.sh <target binary> <seed corpus folder> <seconds> [<folder for new inputs>]
# New inputs go to the given folder (a fresh temporary one by default). The run fails when the
# target fails in any way: a crash, a leak, an input that takes too long (FUZZ_TIMEOUT seconds,
# 10 by default) or too much memory; the input that did it is kept there (crash-*, leak-*,
# timeout-*, oom-*).
set -uo pipefail
binary=$1
seeds=$2
seconds=$3
work=${4:-}
if [ -z "$work" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
"$binary" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/" "$work" "$seeds" 2>&1 |
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::|ERROR|SUMMARY|^[A-Za-z].*: '
# The target's status, whatever grep found.
status=${PIPESTATUS[0]}
kept=()
for kind in crash leak timeout oom; do
    for input in "$work/$kind"-*; do
        [ -e "$input" ] && kept+=("$input")
    done
done
if [ "$status" -ne 0 ] || [ "${#kept[@]}" -gt 0 ]; then
    echo "$(basename "$binary") failed (status $status)" >&2
    if [ "${#kept[@]}" -gt 0 ]; then
        echo "Failing inputs kept: ${kept[*]}" >&2
        trap - EXIT
    fi
    exit 1
fi
exit 0
