#!/usr/bin/env bash
# Opens the Standalone app on a virtual X display, opens the settings panel with the cog key, presses the
# "75 %" window-size key and checks that the window shrank to three quarters of the editor's size.
#   standalone_window_size.sh <Standalone executable> <PNG to write>
set -euo pipefail
app=$1
out=$2

for tool in xvfb-run xdotool import; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

# A home of its own: the app starts at the default size and the user's settings stay untouched.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
rm -f "$out"

HOME=$home XDG_CONFIG_HOME=$home/.config xvfb-run -a -s "-screen 0 1600x1300x24" bash -c '
    app=$1 out=$2
    "$app" >/dev/null 2>&1 &
    pid=$!
    finish() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    trap finish EXIT

    win=
    for _ in $(seq 1 150); do
        win=$(xdotool search --onlyvisible --name Sorrelwick 2>/dev/null | head -1) && [ -n "$win" ] && break
        sleep 0.2
    done
    [ -n "$win" ] || { echo "the Standalone window did not appear" >&2; exit 1; }
    sleep 2

    size() { xdotool getwindowgeometry --shell "$win" | grep -E "^(WIDTH|HEIGHT)=" | tr "\n" " "; }
    eval "$(size)"
    w0=$WIDTH h0=$HEIGHT
    # The editor (1280 x 1080) fills the window below its title bar, inside an equal border.
    border=$(( (w0 - 1280) / 2 ))
    top=$(( h0 - 1080 - border ))
    echo "window ${w0} x ${h0}, border ${border}, editor at y ${top}"

    # The cog key (1224, 11, 34 x 34), then the fifth size key on the card at (130, 221): (30 + 88 x 4, 404, 80 x 30).
    xdotool mousemove --window "$win" $(( border + 1241 )) $(( top + 28 )) click 1
    sleep 1
    xdotool mousemove --window "$win" $(( border + 130 + 382 + 40 )) $(( top + 221 + 404 + 15 )) click 1
    sleep 2
    import -window root "$out"

    eval "$(size)"
    echo "after 75 %: window ${WIDTH} x ${HEIGHT}"
    [ "$WIDTH" -eq $(( w0 - 1280 + 960 )) ] || { echo "the window width did not follow the size key" >&2; exit 1; }
    [ "$HEIGHT" -eq $(( h0 - 1080 + 810 )) ] || { echo "the window height did not follow the size key" >&2; exit 1; }
' bash "$app" "$out"
