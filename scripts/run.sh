#!/usr/bin/env bash
# Builds KVT and starts it.
# It builds in a folder of its own (build-run), so a build/ folder configured otherwise (another
# generator, tests or sanitizers on) is left alone; a folder configured earlier keeps its generator.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-run"
"$root/scripts/deps.sh"
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target kvt
exec "$build/src/host/kvt" "$@"
