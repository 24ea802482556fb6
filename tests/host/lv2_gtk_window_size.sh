#!/usr/bin/env bash
# jalv.gtk3 holds the editor in its own window on a virtual display large enough for 125 %. The settings
# panel's 125 % key and then its 100 % key are pressed; the host window must grow, and after 100 % either
# shrink back or keep its size with the editor at 100 % inside. The screenshot after 100 % is kept in the
# build folder, and a pixel probe checks that no part of the window is left to the framework's black fill
# beside or below the editor (the editor draws its own dark background there).
#
# Usage: lv2_gtk_window_size.sh <folder holding Sorrelwick.lv2, or the bundle itself> <plugin URI> <PNG to write>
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
for tool in jalv.gtk3 jackd jack_wait xvfb-run xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rm -f "$out"
server="swgtksize_$$_${RANDOM}"

HOME=$tmp XDG_CONFIG_HOME=$tmp/.config XDG_DATA_HOME=$tmp/.local/share LV2_PATH=$lv2_dir \
    JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1 \
    xvfb-run -a -s "-screen 0 2560x1600x24" bash -c '
    uri=$1 out=$2 server=$3 tmp=$4
    timeout -k 3 90 jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$tmp/jackd.log" 2>&1 &
    jackd_pid=$!
    timeout 10 jack_wait -w -t 10 >/dev/null 2>&1 || { echo "jackd did not come up" >&2; kill "$jackd_pid"; exit 1; }
    timeout -k 3 80 jalv.gtk3 -n "sw$$gtk" "$uri" </dev/null >"$tmp/jalv.log" 2>&1 &
    jalv_pid=$!
    finish() {
        kill "$jalv_pid" 2>/dev/null; wait "$jalv_pid" 2>/dev/null
        kill "$jackd_pid" 2>/dev/null; wait "$jackd_pid" 2>/dev/null
        find /dev/shm -maxdepth 1 -name "jack*_${server}_*" -exec rm -rf {} + 2>/dev/null
    }
    trap finish EXIT

    win=
    for _ in $(seq 1 150); do
        win=$(xdotool search --onlyvisible --name Sorrelwick 2>/dev/null | head -1) && [ -n "$win" ] && break
        kill -0 "$jalv_pid" 2>/dev/null || break
        sleep 0.2
    done
    [ -n "$win" ] || { echo "jalv.gtk3 showed no Sorrelwick window" >&2; tail -15 "$tmp/jalv.log" >&2; exit 1; }
    sleep 3
    size() { xdotool getwindowgeometry --shell "$win" | grep -E "^(WIDTH|HEIGHT)=" | tr "\n" " "; }
    eval "$(size)"
    w0=$WIDTH h0=$HEIGHT
    # The editor (1280 x 1080 at 100 %) sits at the bottom left of the window, under jalv'"'"'s menu bar.
    top=$(( h0 - 1080 ))
    echo "at 100 %: window ${w0} x ${h0}, editor at y ${top}"

    # The cog key (1224, 11, 34 x 34); on the card at (130, 221) the size keys (30 + 88 k, 404, 80 x 30),
    # k = 1 for 125 % and 2 for 100 %; after 125 % every point is 1.25 times as far from the corner.
    xdotool mousemove --window "$win" 1241 $(( top + 28 )) click 1
    sleep 1
    xdotool mousemove --window "$win" $(( 130 + 118 + 40 )) $(( top + 221 + 404 + 15 )) click 1
    sleep 2
    eval "$(size)"
    w1=$WIDTH h1=$HEIGHT
    echo "after 125 %: window ${w1} x ${h1}"
    xdotool mousemove --window "$win" $(( (130 + 206 + 40) * 5 / 4 )) $(( top + (221 + 404 + 15) * 5 / 4 )) click 1
    sleep 3
    eval "$(size)"
    w2=$WIDTH h2=$HEIGHT
    echo "after 125 % and then 100 %: window ${w2} x ${h2}"
    import -window "$win" "$out"

    [ "$w1" -ge $(( w0 + 300 )) ] && [ "$h1" -ge $(( h0 + 250 )) ] || { echo "FAIL the window did not grow at 125 %" >&2; exit 1; }
    # The editor asks for the smaller size; jalv.gtk3 lowers its window'"'"'s minimum to it but keeps the
    # window as large as it was (the user can shrink it now). Either is right, a size in between is not.
    if [ "$w2" -eq "$w0" ] && [ "$h2" -eq "$h0" ]; then
        echo "the window shrank back to its 100 % size"
    elif [ "$w2" -eq "$w1" ] && [ "$h2" -eq "$h1" ]; then
        echo "the host kept its window at the 125 % size; the editor is at 100 % inside it"
    else
        echo "FAIL the window took a size of neither" >&2; exit 1
    fi
' bash "$uri" "$out" "$server" "$tmp" || exit 1

[ -s "$out" ] || { echo "no screenshot written" >&2; exit 1; }
# Pure black (the framework'"'"'s fill of an uncovered window) in the strips right of and below the editor.
black=$(convert "$out" -alpha off -fill white -opaque "#000000" -fill black +opaque white \
    -format "%[fx:int(mean*w*h+0.5)]" info:)
echo "lv2_gtk_window_size: screenshot $out: $black pure black pixels"
[ "$black" -lt 50000 ] || { echo "lv2_gtk_window_size: FAIL a black band is left in the window" >&2; exit 1; }
echo "lv2_gtk_window_size: PASS"
