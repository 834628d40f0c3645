#!/usr/bin/env bash
# Checks the Win32 parts of the host and of the application library with the mingw-w64 cross
# compiler: the helpers compile cleanly, the resource script compiles and holds the icon, version
# block and manifest, and everything links into a graphical executable.
# Usage: compile_check.sh <source root> <work folder>
set -euo pipefail

root=$1
work=$2
windows="$root/src/host/windows"
cxx=x86_64-w64-mingw32-g++
windres=x86_64-w64-mingw32-windres
# The compiler's plain name is an alternative that points at the thread model installed.
if ! command -v "$cxx" >/dev/null && command -v "$cxx-posix" >/dev/null; then
    cxx=$cxx-posix
fi

for tool in "$cxx" "$windres"; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool not found (scripts/deps.sh installs g++-mingw-w64-x86-64-posix and binutils-mingw-w64-x86-64)"
        exit 77
    fi
done

rm -rf "$work"
mkdir -p "$work"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

echo "== syntax of the Win32 helpers"
for source in "$windows"/*.cpp; do
    "$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only "$source"
done
# The application library's own Win32 pieces (no Qt inside either).
for source in "$root"/src/core/system/windows/*.cpp; do
    "$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only "$source"
done
# Each header must stand on its own.
for header in "$windows"/*.h "$root"/src/core/system/windows/*.h; do
    echo "#include \"$header\"" |
        "$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -x c++ -
done

echo "== Qt code of the extension's native messaging host behind Q_OS_WIN"
# Syntax only, against the build machine's Qt headers (Qt for Windows is not here): the Win32
# branches of the host, its registration and the channel's place.
qt_headers=$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
if [ -f "$qt_headers/QtCore/QString" ]; then
    for source in src/host/native/native_host_main.cpp src/host/native_host_install.cpp \
        src/core/system/instance_place.cpp src/core/network/native_channel.cpp; do
        # -Wno-attributes: the Linux headers' export macros read differently under mingw.
        "$cxx" -std=c++20 -Wall -Wextra -Werror -Wno-attributes -fsyntax-only -DKVT_SYSTEM_STATIC \
            -DKVT_NATIVE_HOST_NAME='"com.quillstone.kvt"' -DKVT_EXTENSION_ID='"a"' \
            -I "$root/src" -I "$qt_headers" -I "$qt_headers/QtCore" -I "$qt_headers/QtNetwork" \
            -I /usr/include/qcoro6 -I /usr/include/qcoro6/qcoro -I /usr/include/qcoro6/QCoro \
            "$root/$source"
    done
else
    echo "(no Qt headers at $qt_headers)"
fi

echo "== resource script"
"$windres" -DKVT_EMBED_MANIFEST -I "$root/assets/icons" -I "$windows" \
    -i "$windows/kvt.rc" -o "$work/kvt_res.o"
# Read the compiled resources back as a script and check what Windows will show.
"$windres" -J coff -O rc -i "$work/kvt_res.o" -o "$work/kvt_res.rc"
expect() {
    grep -qF -- "$1" "$work/kvt_res.rc" || fail "compiled resources lack: $1"
}
expect '101 14 /* RT_GROUP_ICON */'
expect '"IDI_ICON1" 14 /* RT_GROUP_ICON */'
expect 'FILEVERSION 1, 0, 0, 1'
expect 'PRODUCTVERSION 1, 0, 0, 1'
expect 'VALUE "CompanyName", "Quillstone"'
expect 'VALUE "FileDescription", "KVT - Download Accelerator"'
expect 'VALUE "FileVersion", "1.0.0+1"'
expect 'VALUE "ProductVersion", "1.0.0+1"'
expect 'VALUE "InternalName", "KVT"'
expect 'VALUE "ProductName", "KVT"'
expect 'VALUE "OriginalFilename", "kvt.exe"'
expect 'VALUE "LegalCopyright"'
expect '1 24 /* RT_MANIFEST */'
expect 'level=""asInvoker""'
expect 'PerMonitorV2'
expect '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'
if command -v python3 >/dev/null; then
    # Windows refuses to start a program whose manifest is not well-formed XML.
    python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' \
        "$windows/kvt.exe.manifest" || fail "kvt.exe.manifest is not well-formed XML"
fi

echo "== link"
"$cxx" -std=c++20 -Wall -Wextra -Werror -mwindows -I "$windows" \
    "$root/tests/windows/link_driver.cpp" "$windows"/*.cpp "$work/kvt_res.o" \
    -ldwmapi -lole32 -lshell32 -ladvapi32 -lpowrprof -o "$work/win_host_check.exe"
[ -s "$work/win_host_check.exe" ] || fail "no executable produced"

echo "OK: Win32 helpers, resources and manifest"
