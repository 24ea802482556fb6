#!/usr/bin/env bash
# Fuzzes every reader of outside data (the fuzz targets in tests/fuzz) with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer. CI does not run this; it runs the same targets as
# plain programs over their seeds and regression inputs.
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS per target (default 60); TARGET names such as presetfile or pluginstate (default: all).
# SW_FUZZ_WORKERS parallel fuzzing processes per target (default 2).
# Per target, in build-fuzz/fuzz-corpus/<target>/: "seeds" (written by the target itself), "found"
# (inputs that reached new code), "crashes" (anything the sanitizers or the target's checks caught)
# and the fuzzers' logs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-60}"
[ $# -gt 0 ] && shift
workers="${SW_FUZZ_WORKERS:-2}"
build="$root/build-fuzz"

command -v clang++ >/dev/null || { echo "fuzz.sh needs clang (Debian: clang libclang-rt-14-dev)" >&2; exit 1; }

ort=$(bash "$root/scripts/provision-ort.sh")
export SORRELWICK_ORT_LIBRARY=$(sed -n 's/^SORRELWICK_ORT_LIBRARY=//p' <<<"$ort")
ort_include=$(sed -n 's/^SW_ORT_INCLUDE_DIR=//p' <<<"$ort")

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$root"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSW_FUZZ=ON \
    -DSW_BUILD_BENCH=OFF -DSW_ORT_INCLUDE_DIR="$ort_include" -DSW_ORT_LIBRARY="$SORRELWICK_ORT_LIBRARY" >/dev/null
cmake --build "$build" --target sw_fuzz_targets -j "${SW_FUZZ_BUILD_JOBS:-4}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for exe in "$build"/tests/sw_fuzz_*; do targets+=("${exe##*/sw_fuzz_}"); done
fi

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in "${targets[@]}"; do
    exe="$build/tests/sw_fuzz_$target"
    dir="$build/fuzz-corpus/$target"
    mkdir -p "$dir/found" "$dir/crashes"
    rm -rf "$dir/seeds"
    # The target writes its seeds and regression inputs, then runs them once.
    SW_FUZZ_WRITE_CORPUS="$dir/seeds" "$exe" -runs=0 "$dir/seeds" >"$dir/seeds.log" 2>&1
    echo "== $target: $seconds s, $workers workers"
    (cd "$dir" && rm -f fuzz-*.log &&
        "$exe" -max_total_time="$seconds" -jobs="$workers" -workers="$workers" -max_len=65536 \
            -rss_limit_mb=4096 -timeout=60 -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$dir/crashes/" \
            "$dir/found" "$dir/seeds" >/dev/null 2>&1 || true)
    runs=0
    for log in "$dir"/fuzz-*.log; do
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        runs=$((runs + ${n:-0}))
        grep -E '^#[0-9]+' "$log" | tail -1 | sed "s|^|  ${log##*/}: |"
    done
    echo "  inputs run: $runs; crashes: $(ls "$dir/crashes" | wc -l)"
done
