#!/usr/bin/env bash
# Installs a built tree into a temporary prefix with cmake --install and checks the result: the
# layout, that the installed executable finds its libraries through its RPATH (not the build
# folder), and that the installed kvt starts and ends cleanly on SIGTERM.
# Usage: check_install.sh <source root> <build folder> <work folder>
set -euo pipefail

root=$1
build=$2
work=$3
prefix="$work/prefix"
sandbox="$work/sandbox"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

echo "== layout"
[ -x "$prefix/bin/kvt" ] || fail "no bin/kvt"
libdir=$(dirname "$(find "$prefix" -name libkvt_app.so -print -quit)")
[ -n "$libdir" ] && [ "$libdir" != . ] || fail "no libkvt_app.so"
[ -f "$libdir/libkvt_core.so" ] || fail "no libkvt_core.so beside libkvt_app.so"
desktop="$prefix/share/applications/kvt.desktop"
[ -f "$desktop" ] || fail "no share/applications/kvt.desktop"
for line in "Type=Application" "Name=KVT" "Exec=kvt" "Icon=kvt"; do
    grep -qxF "$line" "$desktop" || fail "kvt.desktop lacks $line"
done
for size in 16 24 32 48 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/kvt.png"
    [ -f "$icon" ] || fail "no $icon"
    # PNG signature, then the IHDR width and height.
    [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is no PNG"
    [ "$(od -An --endian=big -tu4 -j 16 -N 8 "$icon" | xargs)" = "$size $size" ] ||
        fail "$icon is not ${size}x${size}"
done
if [ -f "$root/extension/manifest.json" ]; then
    diff -r "$root/extension" "$prefix/share/kvt/extension" >/dev/null ||
        fail "share/kvt/extension differs from the repository's extension folder"
else
    echo "(no extension folder in the repository yet)"
fi

echo "== libraries found through the RPATH"
readelf -d "$prefix/bin/kvt" | grep -q 'RUNPATH.*\$ORIGIN' || fail "kvt has no \$ORIGIN RUNPATH"
if readelf -d "$prefix/bin/kvt" "$libdir/libkvt_app.so" | grep -E "R(UN)?PATH" | grep -F "$build" >/dev/null; then
    fail "an installed file still points into the build folder"
fi
for lib in libkvt_app.so libkvt_core.so; do
    resolved=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/kvt" | awk -v lib="$lib" '$1 == lib { print $3 }')
    [ "$(realpath "$resolved")" = "$(realpath "$libdir/$lib")" ] ||
        fail "$lib resolves to '$resolved', not the installed one"
done

echo "== the installed kvt starts and ends on SIGTERM"
mkdir -p "$sandbox"/{home/Downloads,config,data,cache,tmp,run}
chmod 700 "$sandbox/run"
env -i PATH=/usr/bin:/bin HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" \
    XDG_DATA_HOME="$sandbox/data" XDG_CACHE_HOME="$sandbox/cache" TMPDIR="$sandbox/tmp" \
    XDG_RUNTIME_DIR="$sandbox/run" XDG_DOWNLOAD_DIR="$sandbox/home/Downloads" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/no-session-bus" QT_QPA_PLATFORM=offscreen \
    ASAN_OPTIONS=detect_leaks=0 "$prefix/bin/kvt" 2>"$work/kvt.stderr" &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT
# It listens for a second start once it runs; then give the first screen time to load.
for _ in $(seq 1 600); do
    compgen -G "$sandbox/run/kvt-*.socket" >/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
compgen -G "$sandbox/run/kvt-*.socket" >/dev/null || fail "kvt did not start: $(cat "$work/kvt.stderr")"
sleep 3
kill -0 "$pid" 2>/dev/null || fail "kvt ended by itself: $(cat "$work/kvt.stderr")"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
trap - EXIT
[ "$status" -eq 0 ] || fail "kvt exited with $status on SIGTERM: $(cat "$work/kvt.stderr")"
if grep -E 'is not installed|is not a type|unavailable|Cannot load|failed to load' "$work/kvt.stderr"; then
    fail "the installed kvt could not load its screens"
fi

echo "OK: installed layout, RPATH, and a clean start and end"
