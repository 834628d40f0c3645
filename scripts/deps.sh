#!/usr/bin/env bash
# Installs the Debian 12 packages KVT builds, runs and tests with, when missing.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config clang-format clang libclang-rt-dev
    qt6-base-dev qt6-base-dev-tools
    qt6-declarative-dev qt6-declarative-dev-tools qcoro-qt6-dev libgl-dev
    # The proxy password lives in the system keyring.
    qtkeychain-qt6-dev
    qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick
    qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
    qml6-module-qtquick-window qml6-module-qtquick-dialogs qml6-module-qttest
    qt6-qpa-plugins dbus xvfb xauth xdotool at-spi2-core
    # The Windows compile check: the x86-64 C++ cross compiler and its binutils (windres), not
    # the whole of mingw-w64.
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    fonts-material-design-icons-iconfont
    chromium python3-websocket qml6-module-qt-labs-folderlistmodel
    # The install and package checks: the Debian package tools, and the validators of the menu
    # entry and the software-centre metadata.
    python3 dpkg-dev appstream desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
