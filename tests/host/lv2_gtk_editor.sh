#!/usr/bin/env bash
# jalv.gtk3 opens the plug-in's editor embedded in its own GTK window, on a virtual X display with JACK's
# dummy back end, and the display is screenshotted. A pixel probe then tells the editor from an empty
# socket: the editor's header and stage are its near-black stage colour over a large area, which neither
# GTK's window nor a blank socket has, and the picture is far from one flat colour.
#
# Usage: lv2_gtk_editor.sh <folder holding Sorrelwick.lv2, or the bundle itself> <plugin URI> <PNG to write>
# Needs: jalv jackd2 xvfb xdotool imagemagick (scripts/setup.sh installs them).
set -uo pipefail

if [ "$#" -ne 3 ]; then
    echo "usage: $0 <folder holding Sorrelwick.lv2> <plugin URI> <PNG to write>" >&2
    exit 2
fi
lv2_dir=$(cd "$1" && pwd -P) || exit 1
[ "$(basename "$lv2_dir")" = Sorrelwick.lv2 ] && lv2_dir=$(dirname "$lv2_dir")
uri=$2
out=$3
for tool in jalv.gtk3 jackd jack_wait xvfb-run xdotool import convert identify; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

# A home of its own (no settings of this machine's user), a JACK server name of its own.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rm -f "$out"
server="swgtk_$$_${RANDOM}"

HOME=$tmp LV2_PATH=$lv2_dir JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1 \
    xvfb-run -a -s "-screen 0 1920x1200x24" bash -c '
    uri=$1 out=$2 server=$3 tmp=$4
    timeout -k 3 60 jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$tmp/jackd.log" 2>&1 &
    jackd_pid=$!
    timeout 10 jack_wait -w -t 10 >/dev/null 2>&1 || { echo "jackd did not come up" >&2; kill "$jackd_pid"; exit 1; }
    timeout -k 3 50 jalv.gtk3 -n "sw$$gtk" "$uri" </dev/null >"$tmp/jalv.log" 2>&1 &
    jalv_pid=$!
    shown=0
    for _ in $(seq 1 150); do
        if xdotool search --onlyvisible --name Sorrelwick >/dev/null 2>&1; then shown=1; break; fi
        kill -0 "$jalv_pid" 2>/dev/null || break
        sleep 0.2
    done
    [ "$shown" = 1 ] && sleep 3 && import -window root "$out"
    kill "$jalv_pid" 2>/dev/null
    wait "$jalv_pid" 2>/dev/null
    kill "$jackd_pid" 2>/dev/null
    wait "$jackd_pid" 2>/dev/null
    find /dev/shm -maxdepth 1 -name "jack*_${server}_*" -exec rm -rf {} + 2>/dev/null
    [ "$shown" = 1 ] || { echo "jalv.gtk3 showed no Sorrelwick window" >&2; tail -15 "$tmp/jalv.log" >&2; exit 1; }
' bash "$uri" "$out" "$server" "$tmp" || exit 1

[ -s "$out" ] || { echo "no screenshot written" >&2; exit 1; }
# Pixels within 2 % of the stage colour #07060C, and the picture's spread of colours.
stage=$(convert "$out" -alpha off -fuzz 2% -fill white -opaque "#07060C" -fill black +opaque white \
    -format "%[fx:int(mean*w*h+0.5)]" info:)
deviation=$(identify -format "%[fx:standard_deviation]" "$out")
echo "lv2_gtk_editor: screenshot $out: $stage pixels of the stage colour, colour deviation $deviation"
# The header alone is 1280 x 56 points at the 100 % size a fresh home opens at.
[ "$stage" -ge 50000 ] || { echo "lv2_gtk_editor: FAIL the editor is not drawn in jalv's window" >&2; exit 1; }
awk -v d="$deviation" 'BEGIN { exit !(d > 0.05) }' || { echo "lv2_gtk_editor: FAIL the screenshot is nearly flat" >&2; exit 1; }
echo "lv2_gtk_editor: PASS"
