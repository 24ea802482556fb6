#!/usr/bin/env bash
# The LV2 bundle carries ONNX Runtime: an installed copy of the bundle, loaded by jalv started with an
# empty environment (no SORRELWICK_ORT_LIBRARY, no library path), finds the runtime inside itself. An
# installed stem model makes the plug-in open the runtime as it starts; the plug-in logs where the runtime
# came from, and that must be the copy's own libonnxruntime.so.1.
#
# Usage: lv2_bundled_runtime.sh <folder holding Sorrelwick.lv2, or the bundle itself> <plugin URI>
# Needs: jalv jackd2 (scripts/setup.sh installs them).
set -uo pipefail

if [ "$#" -ne 2 ]; then
    echo "usage: $0 <folder holding Sorrelwick.lv2> <plugin URI>" >&2
    exit 2
fi
bundle=$(cd "$1" && pwd -P) || exit 1
[ "$(basename "$bundle")" = Sorrelwick.lv2 ] || bundle="$bundle/Sorrelwick.lv2"
uri=$2
for tool in jalv jackd jack_wait; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -f "$bundle/libonnxruntime.so.1" ] || { echo "lv2_bundled_runtime: FAIL $bundle carries no libonnxruntime.so.1" >&2; exit 1; }

tmp=$(mktemp -d)
server="swort_$$_${RANDOM}"
jackd_pid="" jalv_pid=""
cleanup() {
    [ -n "$jalv_pid" ] && kill "$jalv_pid" 2>/dev/null && wait "$jalv_pid" 2>/dev/null
    [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
    find /dev/shm -maxdepth 1 -name "jack*_${server}_*" -exec rm -rf {} + 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

# The installed copy, and a home holding a stem model (its content does not matter here: the runtime is
# opened before the model is read).
mkdir -p "$tmp/lv2" "$tmp/home/.local/share/Osmarind/Sorrelwick/Models"
cp -R "$bundle" "$tmp/lv2/"
printf 'not a model' >"$tmp/home/.local/share/Osmarind/Sorrelwick/Models/probe.onnx"

env -i PATH=/usr/bin:/bin JACK_NO_AUDIO_RESERVATION=1 \
    timeout -k 3 60 jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$tmp/jackd.log" 2>&1 &
jackd_pid=$!
env -i PATH=/usr/bin:/bin JACK_DEFAULT_SERVER="$server" timeout 10 jack_wait -w -t 10 >/dev/null 2>&1 ||
    { echo "lv2_bundled_runtime: FAIL jackd did not come up" >&2; exit 1; }

# An empty environment but for what finds the plug-in, the server and the home.
mkfifo "$tmp/in"
exec {keep}<>"$tmp/in"
env -i HOME="$tmp/home" LV2_PATH="$tmp/lv2" JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1 \
    timeout -k 3 50 /usr/bin/jalv -x -n "sw$$ort" "$uri" <"$tmp/in" >"$tmp/jalv.log" 2>&1 &
jalv_pid=$!

expected="Sorrelwick: ONNX Runtime loaded from $tmp/lv2/Sorrelwick.lv2/libonnxruntime.so.1"
for _ in $(seq 1 200); do
    grep -qF "$expected" "$tmp/jalv.log" && break
    kill -0 "$jalv_pid" 2>/dev/null || break
    sleep 0.1
done
exec {keep}>&-
if ! grep -qF "$expected" "$tmp/jalv.log"; then
    echo "lv2_bundled_runtime: FAIL the plug-in did not report the runtime inside its installed copy" >&2
    tail -15 "$tmp/jalv.log" >&2
    exit 1
fi
grep -F "ONNX Runtime" "$tmp/jalv.log" | sed 's/^/lv2_bundled_runtime: jalv: /'
echo "lv2_bundled_runtime: PASS"
