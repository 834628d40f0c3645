#!/usr/bin/env bash
# Installs a built tree into a temporary prefix with cmake --install and checks the result: the
# layout; the menu entry and the software-centre metadata, valid and under one application id;
# that the installed executable finds its libraries through its RPATH (not the build folder); and
# that the installed kvt starts and ends cleanly on SIGTERM.
# Usage: check_install.sh <source root> <build folder> <work folder> <version> <app id>
set -euo pipefail

root=$1
build=$2
work=$3
version=$4
app_id=$5
prefix="$work/prefix"
sandbox="$work/sandbox"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
source "$(dirname "$0")/kvt_sandbox.sh"
for tool in appstreamcli desktop-file-validate python3; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
done

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

echo "== layout"
[ -x "$prefix/bin/kvt" ] || fail "no bin/kvt"
libdir=$(dirname "$(find "$prefix" -name libkvt_app.so -print -quit)")
[ -n "$libdir" ] && [ "$libdir" != . ] || fail "no libkvt_app.so"
[ -f "$libdir/libkvt_core.so" ] || fail "no libkvt_core.so beside libkvt_app.so"
# Libraries only kvt loads stay out of the folders the linker searches.
[ "$(basename "$libdir")" = kvt ] || fail "the libraries are in $libdir, not in a folder of kvt's own"
for size in 16 24 32 48 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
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

echo "== the extension's native messaging host"
[ -x "$prefix/bin/kvt-native-host" ] || fail "no bin/kvt-native-host"
for folder in chromium/native-messaging-hosts opt/chrome/native-messaging-hosts; do
    check_host_manifest "$prefix/etc/$folder/$app_id.json" "$prefix/bin/kvt-native-host" "$root/extension"
done
# Qt Core and Network only: the browser starts it for every message.
if readelf -d "$prefix/bin/kvt-native-host" | grep -E 'NEEDED.*(Gui|Widgets|Qml|Quick|kvt_)'; then
    fail "kvt-native-host links more than Qt Core and Network"
fi

echo "== menu entry and metadata under the id $app_id"
desktop="$prefix/share/applications/$app_id.desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
[ -f "$desktop" ] || fail "no share/applications/$app_id.desktop"
[ -f "$metainfo" ] || fail "no share/metainfo/$app_id.metainfo.xml"
desktop-file-validate "$desktop" || fail "$app_id.desktop is not valid"
appstreamcli validate --no-net "$metainfo" || fail "$app_id.metainfo.xml is not valid"
for line in "Type=Application" "Name=KVT" "Exec=kvt" "Icon=$app_id"; do
    grep -qxF "$line" "$desktop" || fail "$app_id.desktop lacks $line"
done
# The metadata names itself and the entry it launches by the id, and its newest release is this
# build's version.
python3 - "$metainfo" "$app_id" "$version" <<'PY' || fail "$app_id.metainfo.xml does not match"
import sys
import xml.etree.ElementTree as ET

path, app_id, version = sys.argv[1:]
component = ET.parse(path).getroot()
problems = []
if component.findtext("id") != app_id:
    problems.append(f"id is {component.findtext('id')!r}")
launchables = [l.text for l in component.findall("launchable[@type='desktop-id']")]
if launchables != [app_id + ".desktop"]:
    problems.append(f"launches {launchables}")
if [b.text for b in component.findall("provides/binary")] != ["kvt"]:
    problems.append("does not provide the binary kvt")
releases = component.findall("releases/release")
if not releases or releases[0].get("version") != version:
    problems.append(f"newest release is not {version}")
screenshots = component.findall("screenshots/screenshot")
if not screenshots or any(not (s.findtext("caption") or "").strip() for s in screenshots):
    problems.append("screenshots without captions")
if component.find("content_rating") is None:
    problems.append("no content rating")
for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY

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
port=$(free_port)
make_sandbox "$sandbox" "$port"
# A user who has started Chromium once: kvt registers its host for it.
mkdir -p "$sandbox/config/chromium"
sandbox_env "$sandbox"
"${SANDBOX_ENV[@]}" "$prefix/bin/kvt" 2>"$work/kvt.stderr" &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT
wait_until_started "$pid" "$port" "$work/kvt.stderr"
compgen -G "$sandbox/run/kvt-*.socket" >/dev/null || fail "kvt does not listen for a second start"
compgen -G "$sandbox/run/kvt-*.native.socket" >/dev/null || fail "kvt does not listen for its extension's host"
check_host_manifest "$sandbox/config/chromium/NativeMessagingHosts/$app_id.json" \
    "$prefix/bin/kvt-native-host" "$root/extension"
[ ! -e "$sandbox/config/google-chrome" ] || fail "kvt made a configuration folder for a browser never started"
answer=$(native_ping "$prefix/bin/kvt-native-host" "${SANDBOX_ENV[@]}")
[[ $answer == *'"ok":true'* && $answer == *'"app":"kvt"'* ]] ||
    fail "the installed host did not reach the running kvt: $answer"
stop_kvt "$pid" "$work/kvt.stderr"
trap - EXIT
if grep -E 'is not installed|is not a type|unavailable|Cannot load|failed to load' "$work/kvt.stderr"; then
    fail "the installed kvt could not load its screens"
fi

echo "OK: installed layout, menu entry and metadata, RPATH, and a clean start and end"
