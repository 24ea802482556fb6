#!/usr/bin/env bash
# Fetches the ONNX Runtime library that tests and SEPARATE load on Linux, and the C API header the
# binding compiles against, into a cache folder outside the repository. Installs nothing system-wide.
# Safe to run again: what is cached and verified is kept.
#
# Prints two lines:
#   SORRELWICK_ORT_LIBRARY=<absolute path of libonnxruntime.so.1>
#   SW_ORT_INCLUDE_DIR=<absolute folder holding onnxruntime_c_api.h>
set -euo pipefail

cache="${SORRELWICK_ORT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sorrelwick/ort}"
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# The runtime: the official Linux x64 CPU build carried by the Node package. A plain "npm install"
# fails here (its install script fetches GPU files), so the tarball is packed and one file taken out.
npm_package="onnxruntime-node@1.24.3"
npm_tarball="onnxruntime-node-1.24.3.tgz"
lib_member="package/bin/napi-v6/linux/x64/libonnxruntime.so.1"
lib_sha256="92ba8e44d31b80a34f5e805076a044122c3be1fffe0d88ed790de7267b0b2682"
lib_dir="$cache/onnxruntime-1.24.3"
lib="$lib_dir/libonnxruntime.so.1"

verified() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$lib_sha256" ]; }

if ! verified "$lib"; then
    if ! command -v npm >/dev/null 2>&1; then
        echo "provision-ort: npm is missing; install Node.js with npm (Debian: apt-get install npm) and run again" >&2
        exit 1
    fi
    if [ ! -f "$cache/$npm_tarball" ]; then
        echo "provision-ort: packing $npm_package" >&2
        (cd "$cache" && npm pack --silent "$npm_package" >/dev/null)
    fi
    rm -rf "$lib_dir.tmp"
    mkdir -p "$lib_dir.tmp"
    tar -xzf "$cache/$npm_tarball" -C "$lib_dir.tmp" "$lib_member"
    mkdir -p "$lib_dir"
    mv "$lib_dir.tmp/$lib_member" "$lib"
    rm -rf "$lib_dir.tmp"
    if ! verified "$lib"; then
        echo "provision-ort: $lib does not have the expected sha256 $lib_sha256" >&2
        rm -f "$lib" "$cache/$npm_tarball"
        exit 1
    fi
fi

# The header: Debian 13's libonnxruntime-dev, downloaded with a private apt configuration so the
# machine's own apt setup is neither read for packages nor changed. The mirror is the one this
# machine already uses.
header_root="$cache/onnxruntime-dev"
header_dir="$header_root/usr/include/onnxruntime"

if [ ! -f "$header_dir/onnxruntime_c_api.h" ]; then
    mirror=""
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }' "$f" | grep -v -- '-security' | grep '/debian/\?$' | head -n1 || true)
        if [ -n "$uri" ]; then mirror="$uri"; break; fi
    done
    if [ -z "$mirror" ]; then
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$f" ] || continue
            uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^(https?|ftp):/) { print $i; break } }' "$f" \
                | grep -v -- '-security' | grep '/debian/\?$' | head -n1 || true)
            if [ -n "$uri" ]; then mirror="$uri"; break; fi
        done
    fi
    if [ -z "$mirror" ]; then
        echo "provision-ort: no Debian mirror found in /etc/apt/sources.list.d or /etc/apt/sources.list" >&2
        exit 1
    fi

    apt_dir="$cache/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$apt_dir/download"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$apt_dir/sources.list"
    apt_opts=(
        -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
        -o "Dir::Etc::sourceparts=$apt_dir/parts"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "Debug::NoLocking=1"
        -o "APT::Sandbox::User=$(id -un)"
    )
    echo "provision-ort: downloading libonnxruntime-dev from trixie" >&2
    apt-get -q "${apt_opts[@]}" update >&2
    rm -f "$apt_dir/download"/*.deb
    (cd "$apt_dir/download" && apt-get -q "${apt_opts[@]}" download libonnxruntime-dev/trixie >&2)
    deb=$(ls "$apt_dir/download"/libonnxruntime-dev_*.deb | head -n1)
    rm -rf "$header_root"
    dpkg-deb -x "$deb" "$header_root"
    if [ ! -f "$header_dir/onnxruntime_c_api.h" ]; then
        echo "provision-ort: $deb holds no onnxruntime_c_api.h" >&2
        exit 1
    fi
fi

echo "SORRELWICK_ORT_LIBRARY=$lib"
echo "SW_ORT_INCLUDE_DIR=$header_dir"
