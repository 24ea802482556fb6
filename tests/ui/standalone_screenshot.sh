#!/usr/bin/env bash
# Opens the Standalone app on a virtual X display, waits for its window and screenshots the display.
#   standalone_screenshot.sh <Standalone executable> <PNG to write>
# Fails when a tool is missing, the window never appears or the picture is one flat colour.
set -euo pipefail
app=$1
out=$2

for tool in xvfb-run xdotool import identify; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

# A home of its own, so the app's and the plug-in's settings files of the user stay untouched.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
rm -f "$out"

HOME=$home xvfb-run -a -s "-screen 0 1600x1300x24" bash -c '
    app=$1 out=$2
    "$app" >/dev/null 2>&1 &
    pid=$!
    shown=0
    for _ in $(seq 1 150); do
        if xdotool search --onlyvisible --name Sorrelwick >/dev/null 2>&1; then shown=1; break; fi
        sleep 0.2
    done
    [ "$shown" = 1 ] && sleep 3 && import -window root "$out"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ "$shown" = 1 ] || { echo "the Standalone window did not appear" >&2; exit 1; }
' bash "$app" "$out"

[ -s "$out" ] || { echo "no screenshot written" >&2; exit 1; }
deviation=$(identify -format "%[fx:standard_deviation]" "$out")
echo "screenshot $out, colour deviation $deviation"
awk -v d="$deviation" 'BEGIN { exit !(d > 0.02) }' || { echo "the screenshot is one flat colour" >&2; exit 1; }
