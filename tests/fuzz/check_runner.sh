#!/usr/bin/env bash
# The fuzz runner against a target that fails on purpose (fuzz_runner_probe): a clean corpus
# passes; a corpus holding an input that crashes, leaks, hangs or takes too much memory fails the
# run and keeps that input.
#   check_runner.sh <run.sh> <fuzz_runner_probe binary>
set -uo pipefail
runner=$1
probe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect <case> <seed text or empty> <expected status: pass|fail> [<kind of kept input>]
expect() {
    local name=$1 seed=$2 want=$3 kind=${4:-}
    local seeds="$work/$name/seeds" out="$work/$name/out"
    mkdir -p "$seeds" "$out"
    printf 'fine' >"$seeds/fine"
    [ -n "$seed" ] && printf '%s' "$seed" >"$seeds/$name"
    # A short limit for the input that hangs; the others take their time (an allocation of
    # gigabytes under AddressSanitizer is slow on a busy machine).
    local limit=60
    [ "$name" = hang ] && limit=2
    FUZZ_TIMEOUT=$limit "$runner" "$probe" "$seeds" 2 "$out" >"$work/$name.log" 2>&1
    local status=$?
    local got=pass
    [ "$status" -ne 0 ] && got=fail
    if [ "$got" != "$want" ]; then
        echo "FAIL $name: the run should $want but did $got (status $status)"
        sed 's/^/    /' "$work/$name.log"
        failures=$((failures + 1))
        return
    fi
    if [ -n "$kind" ] && ! compgen -G "$out/$kind-*" >/dev/null; then
        echo "FAIL $name: no $kind-* input kept in $out"
        failures=$((failures + 1))
        return
    fi
    echo "ok   $name: $got${kind:+, kept $kind-*}"
}

expect clean "" pass
expect crash crash fail crash
expect leak leak fail leak
expect hang hang fail timeout
expect oom oom fail oom
exit $((failures > 0))
