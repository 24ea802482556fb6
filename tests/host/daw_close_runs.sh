#!/usr/bin/env bash
# Runs the headless DAW session of daw_session.lua (record, export, save, close) many times in the DAW's
# Lua session tool on its Dummy back end and counts how the runs end: closed cleanly, crashed (with the
# heap checker's message, if glibc printed one) or failed otherwise. With VALGRIND=1 each run is made
# under memcheck and the error summaries are printed, with how many reported frames lie in the plug-in.
# Not a CI test: the DAW is not installed by scripts/setup.sh (apt-get install ardour).
#
# Usage: daw_close_runs.sh <build folder> [runs (default 20)]
# Environment: PARALLEL (default 3), RUN_TIMEOUT seconds (default 240, 1500 under valgrind), KEEP=1
# keeps the work folder; SW_PLUGIN, SW_PRESET, SW_RECORD, SW_EXPORT are passed to daw_session.lua.
set -uo pipefail

build=$(cd "${1:?usage: daw_close_runs.sh <build folder> [runs]}" && pwd)
runs=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
parallel=${PARALLEL:-3}
valgrind=${VALGRIND:-0}
if [ "$valgrind" = 1 ]; then timeout=${RUN_TIMEOUT:-1500}; else timeout=${RUN_TIMEOUT:-240}; fi
bundle_dir="$build/Sorrelwick_artefacts/Release/LV2"
ardour_libs=/usr/lib/ardour7

for tool in "$ardour_libs/luasession" timeout; do
    [ -x "$tool" ] || command -v "$tool" >/dev/null || { echo "daw_close_runs: $tool missing (apt-get install ardour)" >&2; exit 2; }
done
[ -f "$bundle_dir/Sorrelwick.lv2/manifest.ttl" ] || { echo "daw_close_runs: no LV2 bundle in $bundle_dir" >&2; exit 2; }

work=$(mktemp -d /tmp/daw_close_runs.XXXXXX)
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

# A private configuration: the Dummy back end is hidden unless the user's settings show it, and the
# float WAV export preset lives in the user's export folder.
export_preset=5f0d3e1c-7a6b-4c55-9d2e-50b0f10a7e01
mkdir -p "$work/config/ardour7/export" "$work/lv2"
cat >"$work/config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML
cat >"$work/config/ardour7/export/float.preset" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$export_preset" name="Float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="1"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
XML

# The made sound, as a preset the DAW lists for the plug-in.
"$build/tests/sorrelwick_state_maker" "$work/lv2/made-sound.lv2" >"$work/state_maker.log" 2>&1 ||
    { cat "$work/state_maker.log" >&2; exit 2; }

export XDG_CONFIG_HOME="$work/config" LV2_PATH="$bundle_dir:$work/lv2:/usr/lib/lv2"
export LD_LIBRARY_PATH="$ardour_libs${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" ARDOUR_DATA_PATH=/usr/share/ardour7
export ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH="$ardour_libs" VAMP_PATH="$ardour_libs/vamp"
export SW_EXPORT_PRESET="$export_preset"
[ "$valgrind" = 1 ] && export ARDOUR_RUNNING_UNDER_VALGRIND=1

one_run() {
    local n=$1 wrapper=()
    [ "$valgrind" = 1 ] &&
        wrapper=(valgrind --tool=memcheck --num-callers=40 --error-limit=no --fair-sched=yes --log-file="$work/$n.vg")
    timeout -k 5 "$timeout" "${wrapper[@]}" "$ardour_libs/luasession" "$here/daw_session.lua" "$work/session$n" \
        >"$work/$n.log" 2>&1
    echo $? >"$work/$n.status"
}
export -f one_run
export work timeout valgrind ardour_libs here

seq 1 "$runs" | xargs -P "$parallel" -I{} bash -c 'one_run {}'

clean=0 crashed=0 failed=0
for n in $(seq 1 "$runs"); do
    status=$(cat "$work/$n.status")
    reached=$(grep 'SESSION:' "$work/$n.log" | tail -n 1 | cut -d' ' -f2-)
    heap=$(grep -m1 -E 'malloc|free\(\)|munmap_chunk|corrupted|double free' "$work/$n.log")
    if [ "$status" = 0 ] && grep -q 'SESSION: closed' "$work/$n.log"; then
        clean=$((clean + 1))
    elif [ "$status" -ge 128 ] && [ "$status" -ne 124 ]; then
        crashed=$((crashed + 1))
        echo "run $n: crashed (status $status) after \"$reached\"${heap:+: $heap}"
    else
        failed=$((failed + 1))
        echo "run $n: failed (status $status) after \"$reached\": $(grep -v SESSION "$work/$n.log" | tail -n 1)"
    fi
    if [ "$valgrind" = 1 ]; then
        echo "run $n memcheck: $(grep -m1 'ERROR SUMMARY' "$work/$n.vg" | cut -d' ' -f2-);" \
             "$(grep -c 'libSorrelwick' "$work/$n.vg") frames in the plug-in;" \
             "$(grep -cE '== (Invalid (read|write|free)|Mismatched)' "$work/$n.vg") invalid accesses"
    fi
done
echo "daw_close_runs: $runs runs: $clean closed cleanly, $crashed crashed, $failed failed otherwise"
[ "$crashed" -eq 0 ] && [ "$failed" -eq 0 ]
