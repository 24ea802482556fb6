#!/usr/bin/env bash
# Sets up what is missing, builds Sorrelwick, installs the LV2 and VST3 plug-ins into the user's plug-in
# folders (~/.lv2, ~/.vst3) and, where there is a display, starts the Standalone app. The bundles and the
# app carry ONNX Runtime themselves, so SEPARATE works in any host, however it was started.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

# Where provision-ort.sh (run by setup.sh) keeps ONNX Runtime and its header: the build copies the
# runtime into every bundle and beside the app. Nothing is exported: the installed plug-ins and the app
# find their own copy.
ort=$(bash "$root/scripts/provision-ort.sh")
ort_library=$(sed -n 's/^SORRELWICK_ORT_LIBRARY=//p' <<<"$ort")
ort_include=$(sed -n 's/^SW_ORT_INCLUDE_DIR=//p' <<<"$ort")
ort_args=(-DSW_ORT_INCLUDE_DIR="$ort_include" -DSW_ORT_LIBRARY="$ort_library")

build="$root/build"
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${ort_args[@]}"
cmake --build "$build" -j "$(nproc)" --target Sorrelwick_LV2 Sorrelwick_VST3 Sorrelwick_Standalone

artefacts="$build/Sorrelwick_artefacts/Release"
install_bundle() {
    local from=$1 into=$2
    mkdir -p "$into"
    rm -rf "${into:?}/$(basename "$from")"
    cp -R "$from" "$into/"
    echo "installed $(basename "$from") into $into"
}
install_bundle "$artefacts/LV2/Sorrelwick.lv2" "$HOME/.lv2"
install_bundle "$artefacts/VST3/Sorrelwick.vst3" "$HOME/.vst3"
for runtime in "$HOME/.lv2/Sorrelwick.lv2/libonnxruntime.so.1" \
    "$HOME/.vst3/Sorrelwick.vst3/Contents/x86_64-linux/libonnxruntime.so.1"; do
    [ -f "$runtime" ] || { echo "run: $runtime is missing: SEPARATE would not find ONNX Runtime" >&2; exit 1; }
done

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "starting the Standalone app"
    exec "$artefacts/Standalone/Sorrelwick"
else
    echo "no display: the Standalone app is at $artefacts/Standalone/Sorrelwick"
fi
