#!/usr/bin/env bash
# Runs one fuzz target for a while from its seed corpus.
#   run.sh <target binary> <seed corpus folder> <seconds> [<folder for new inputs>]
# New inputs go to the given folder (a fresh temporary one by default); a crashing input is
# kept there as crash-*, and the exit status is non-zero.
set -euo pipefail
binary=$1
seeds=$2
seconds=$3
work=${4:-}
if [ -z "$work" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work" "$seeds" 2>&1 |
    grep -E '^#[0-9]+ +DONE|^stat::|ERROR|SUMMARY|^[A-Za-z].*: ' || true
status=${PIPESTATUS[0]}
if ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* >/dev/null 2>&1; then
    echo "Failing inputs kept in $work" >&2
    trap - EXIT
    exit 1
fi
exit "$status"
