#!/usr/bin/env bash
# Sets up what is missing, builds Sorrelwick and runs its tests.
#   bash scripts/test.sh             Release build: unit tests and the real-host test of the LV2 plug-in
#   bash scripts/test.sh --sanitize  the unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mode=release
case "${1:-}" in
    "") ;;
    --sanitize) mode=sanitize ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac

bash "$root/scripts/setup.sh"

# Where provision-ort.sh (run by setup.sh) keeps ONNX Runtime and its header.
ort=$(bash "$root/scripts/provision-ort.sh")
export SORRELWICK_ORT_LIBRARY=$(sed -n 's/^SORRELWICK_ORT_LIBRARY=//p' <<<"$ort")
ort_include=$(sed -n 's/^SW_ORT_INCLUDE_DIR=//p' <<<"$ort")
ort_args=(-DSW_ORT_INCLUDE_DIR="$ort_include" -DSW_ORT_LIBRARY="$SORRELWICK_ORT_LIBRARY")

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$root"

if [ "$mode" = sanitize ]; then
    build="$root/build-sanitize"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSW_SANITIZE=ON -DSW_BUILD_BENCH=OFF "${ort_args[@]}"
    cmake --build "$build" --target sorrelwick_tests sw_fuzz_targets -j "$jobs"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ctest --test-dir "$build" -L unit --output-on-failure -j "$jobs"
else
    build="$root/build"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${ort_args[@]}"
    cmake --build "$build" -j "$jobs"
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
fi
