#!/usr/bin/env bash
# Makes the Debian package of a built tree with cpack and checks it: its control fields; its
# dependencies (every library its files link, every Qt module KVT's screens import, and every Qt
# plug-in and QML module a started kvt has loaded come from a package it depends on); that it
# holds exactly what cmake --install places under /usr, so no test or benchmark file; and that
# the unpacked kvt answers --version and starts with its libraries from the package.
# Without the packaging tools it builds nothing and reports the test as skipped (77).
# Usage: check_package.sh <source root> <build folder> <work folder> <version> <app id> <cpack>
#        <Qt's plug-in folder> <Qt's QML folder>
set -euo pipefail

root=$1
build=$2
work=$3
version=$4
app_id=$5
cpack=$6
qt_plugins=$7
qt_qml=$8

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
source "$(dirname "$0")/kvt_sandbox.sh"

for tool in dpkg dpkg-deb dpkg-shlibdeps "$cpack"; do
    command -v "$tool" >/dev/null || {
        echo "SKIP: $tool is missing (dpkg-dev makes Debian packages)"
        exit 77
    }
done

rm -rf "$work"
mkdir -p "$work"
arch=$(dpkg --print-architecture)

echo "== cpack -G DEB"
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$work/cpack.log")"
deb="$work/out/kvt_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$work/out")"
dpkg-deb -I "$deb"

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kvt ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\ ]+@[^@\ ]+\>$ ]] ||
    fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
description=$(field Description)
[ -n "$(head -n 1 <<<"$description")" ] || fail "no one-line description"
[ "$(wc -l <<<"$description")" -gt 2 ] || fail "no long description"
[ -n "$(field Section)" ] || fail "no Section"

# Package names in Depends, without versions; each alternative counts.
depends=$(field Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | sed '/^$/d' | sort -u)
depends_on() { grep -qxF "$1" <<<"$depends"; }
# owners <file...>: the packages that hold the files, one a line, without the architecture. With
# /lib a link to /usr/lib, dpkg may know a file under either name.
owners() {
    local file found
    for file in $(printf '%s\n' "$@" | sort -u); do
        found=$(dpkg -S "$file" 2>/dev/null || dpkg -S "${file#/usr}" 2>/dev/null ||
            dpkg -S "/usr$file" 2>/dev/null) || fail "no package holds $file"
        cut -d: -f1 <<<"$found" | tr ',' '\n'
    done | sed 's/[[:space:]]//g' | sort -u
}

echo "== files: exactly what cmake --install places under /usr"
DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr >"$work/install.log"
(cd "$work/destdir" && find . ! -type d | sed 's|^\./|/|' | sort) >"$work/installed.txt"
dpkg-deb --fsys-tarfile "$deb" | tar -tv >"$work/listing.txt"
awk '{ print $6 }' "$work/listing.txt" | grep -v '/$' | sed 's|^\./|/|' | sort >"$work/packaged.txt"
diff "$work/installed.txt" "$work/packaged.txt" >"$work/files.diff" ||
    fail "package and cmake --install differ (< installed only, > packaged only):
$(cat "$work/files.diff")"
if grep -Ei '/(tst_|bench|fuzz)|/tests?/|test_http|sandbox' "$work/packaged.txt"; then
    fail "test or benchmark files in the package"
fi
# The libraries in a folder of kvt's own: /usr/lib/kvt, or /usr/lib/<multiarch>/kvt when the tree
# was configured for /usr.
libdir=$(grep -E '^/usr/lib/([^/]+/)?kvt/libkvt_app\.so$' "$work/packaged.txt" | xargs -r dirname)
[ -n "$libdir" ] || fail "no libkvt_app.so in a folder of kvt's own under /usr/lib"
for path in /usr/bin/kvt "$libdir/libkvt_core.so" \
    "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml" \
    "/usr/share/icons/hicolor/256x256/apps/$app_id.png" /usr/share/kvt/extension/manifest.json; do
    grep -qxF "$path" "$work/packaged.txt" || fail "no $path in the package"
done
awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' "$work/listing.txt" ||
    fail "files not owned by root"
grep -q '^-rwxr-xr-x .* \./usr/bin/kvt$' "$work/listing.txt" || fail "usr/bin/kvt is not rwxr-xr-x"

echo "== the extension's native messaging host, known to Chromium and Chrome"
for folder in chromium/native-messaging-hosts opt/chrome/native-messaging-hosts; do
    grep -qxF "/etc/$folder/$app_id.json" "$work/packaged.txt" || fail "no /etc/$folder/$app_id.json"
done
grep -qxF /usr/bin/kvt-native-host "$work/packaged.txt" || fail "no /usr/bin/kvt-native-host"

echo "== unpacked: kvt --version, libraries from the package"
dpkg-deb -x "$deb" "$work/root"
kvt="$work/root/usr/bin/kvt"
for folder in chromium/native-messaging-hosts opt/chrome/native-messaging-hosts; do
    check_host_manifest "$work/root/etc/$folder/$app_id.json" /usr/bin/kvt-native-host "$root/extension"
done
sandbox="$work/sandbox"
port=$(free_port)
make_sandbox "$sandbox" "$port"
sandbox_env "$sandbox"
# No windowing platform: a --version that opened a window would fail here.
version_out=$("${SANDBOX_ENV[@]}" QT_QPA_PLATFORM=no-such-platform "$kvt" --version 2>"$work/version.err") ||
    fail "kvt --version failed: $(cat "$work/version.err")"
[ "$version_out" = "KVT $version" ] || fail "kvt --version printed '$version_out'"
[ -z "$(ls -A "$sandbox/run")" ] || fail "kvt --version left files in the runtime folder: $(ls -A "$sandbox/run")"
for lib in libkvt_app.so libkvt_core.so; do
    resolved=$("${SANDBOX_ENV[@]}" ldd "$kvt" | awk -v lib="$lib" '$1 == lib { print $3 }')
    [ -n "$resolved" ] && [ "$(realpath "$resolved")" = "$(realpath "$work/root$libdir/$lib")" ] ||
        fail "$lib resolves to '$resolved', not the unpacked one"
done

echo "== dependencies: the libraries the packaged files link"
mapfile -t elves < <(find "$work/root" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
[ "${#elves[@]}" -eq 4 ] ||
    fail "expected kvt, kvt-native-host and kvt's two libraries, found: ${elves[*]}"
needed=()
for elf in "${elves[@]}"; do
    while read -r name; do
        case $name in libkvt_*) continue ;; esac
        path=$("${SANDBOX_ENV[@]}" ldd "$elf" | awk -v lib="$name" '$1 == lib { print $3 }')
        [ -n "$path" ] || fail "$(basename "$elf") links $name, which is nowhere"
        needed+=("$path")
    done < <(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done
packages=$(owners "${needed[@]}")
for package in $packages; do
    depends_on "$package" || fail "no dependency on $package (it holds a library KVT links)"
done

echo "== dependencies: the Qt modules the screens import"
own_modules=$(grep -rhoE 'URI[[:space:]]+[A-Za-z][A-Za-z0-9.]*' --include=CMakeLists.txt "$root/src" |
    awk '{ print $2 }' | sort -u)
imports=$(grep -rhoE '^import[[:space:]]+[A-Za-z][A-Za-z0-9.]*' --include='*.qml' "$root/src" |
    awk '{ print $2 }' | sort -u)
[ -n "$imports" ] || fail "no QML imports found under $root/src"
qmldirs=()
for module in $imports; do
    if grep -qxF "$module" <<<"$own_modules"; then continue; fi
    qmldir="$qt_qml/${module//.//}/qmldir"
    [ -f "$qmldir" ] || fail "the screens import $module, which is neither KVT's nor installed"
    qmldirs+=("$qmldir")
done
packages=$(owners "${qmldirs[@]}")
for package in $packages; do
    depends_on "$package" || fail "no dependency on $package (the screens import a module of it)"
done

echo "== dependencies: what a started kvt loads from Qt's plug-in and QML folders"
"${SANDBOX_ENV[@]}" "$kvt" 2>"$work/kvt.stderr" &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT
wait_until_started "$pid" "$port" "$work/kvt.stderr"
# The desktop picks the platform theme and input method, not KVT.
loaded=$(grep -oE '/[^ ]+\.so[^ ]*$' "/proc/$pid/maps" | sort -u |
    grep -E "^($qt_plugins|$qt_qml)/" | grep -vE '/(platformthemes|platforminputcontexts)/' || true)
[ -n "$loaded" ] || fail "kvt loaded nothing from $qt_plugins or $qt_qml"
echo "$loaded" | sed "s|^|  |"
packages=$(owners $loaded)
for package in $packages; do
    depends_on "$package" || fail "no dependency on $package (kvt loads a plug-in or module of it)"
done
stop_kvt "$pid" "$work/kvt.stderr"
trap - EXIT

echo "OK: $(basename "$deb"): fields, dependencies, files, and the unpacked kvt"
