#!/usr/bin/env bash
# Installs everything Sorrelwick needs to build, test and run on Debian 12.
# Safe to run again: apt only installs what is missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ninja-build ccache
    juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev
    libflac-dev libvorbis-dev libogg-dev libfftw3-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
    libgl-dev
    lilv-utils jalv jackd2 sox lv2-dev sordi xvfb x11-utils xdotool imagemagick lame
    fonts-inter fonts-league-spartan
    python3-onnx
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
else
    echo "setup: all packages present"
fi

# ONNX Runtime (loaded at run time) and its C API header (compiled against), cached outside the repo.
if ! command -v npm >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends npm
fi
bash "$(dirname "$0")/provision-ort.sh" >/dev/null
