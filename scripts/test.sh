#!/usr/bin/env bash
# Sets up what is missing, builds Sorrelwick and runs its tests.
#   bash scripts/test.sh             both of the following, in this order (what CI runs)
#   bash scripts/test.sh --release   Release build of the plug-ins and the benchmarks; the real-host tests,
#                                    the Standalone app's window tests and the heap-counting tests
#   bash scripts/test.sh --sanitize  the unit tests and the fuzz replays, built with AddressSanitizer and
#                                    UndefinedBehaviorSanitizer
# The unit tests are built once, with the sanitizers: a second, Release build of them doubled the
# longest part of a CI run, which has to fit a two-core machine. The few test files that count the audio
# thread's heap calls are the exception: the sanitizers replace the allocator the counter stands in front
# of, so they form a small program of their own in the Release build (label realtime).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
parts=(release sanitize)
case "${1:-}" in
    "") ;;
    --release) parts=(release) ;;
    --sanitize) parts=(sanitize) ;;
    *) echo "usage: $0 [--release|--sanitize]" >&2; exit 2 ;;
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
# The targets compile with precompiled headers: ccache caches such compiles only when told to.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

# Prints how long each step took, so a slow CI run shows where its time went.
step() {
    local name=$1 start=$SECONDS
    shift
    "$@"
    echo "test.sh: $name took $((SECONDS - start)) s"
}

release() {
    local build="$root/build"
    step "release configure" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${ort_args[@]}"
    step "release build" cmake --build "$build" -j "$jobs" \
        --target sw_host_test_programs sorrelwick_bench sorrelwick_realtime_tests
    step "release tests" ctest --test-dir "$build" -L "host|ui|realtime" --output-on-failure -j "$jobs"
}

sanitize() {
    local build="$root/build-sanitize"
    # -O1 with line tables only: the sanitizers' reports keep their function names and lines, and the
    # build (most of this half's time) is far cheaper than at -O2 with full debug information.
    step "sanitize configure" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DSW_SANITIZE=ON -DSW_BUILD_BENCH=OFF \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        "${ort_args[@]}"
    step "sanitize build" cmake --build "$build" --target sorrelwick_tests sw_fuzz_targets -j "$jobs"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    # The suppressions name reports from code that is not ours (each with its reason in the file).
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan-suppressions.txt"
    step "sanitize tests" ctest --test-dir "$build" -L unit --output-on-failure -j "$jobs"
}

for part in "${parts[@]}"; do
    "$part"
done
