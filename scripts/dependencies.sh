#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages Orvanta needs to build, run and test,
# skipping the step when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    qt6-qpa-plugins libqt6svg6 qt6-svg-dev libgl-dev
    libgstreamer1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
    ffmpeg xvfb xauth
    desktop-file-utils appstream file
)

# Qt's SVG image plugin (the style sheet's spin-box arrows) is part of
# libqt6svg6 up to Debian 12 and a package of its own from Debian 13 on.
if apt-cache show qt6-svg-plugins > /dev/null 2>&1; then
    packages+=(qt6-svg-plugins)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
