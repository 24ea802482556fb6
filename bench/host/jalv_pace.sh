#!/usr/bin/env bash
# Sorrelwick's LV2 plug-in in a real host beside two instruments this project did not write (Debian's
# samplv1, a sampler, and synthv1, a subtractive synth): each runs in jalv on JACK's dummy back end at
# 48 kHz with 512-frame periods, and the measure is whole-process CPU seconds per second of audio (utime +
# stime of the jalv process from /proc/<pid>/stat over a window after the notes are struck, divided by the
# window's wall seconds).
#
# What plays:
#   Sorrelwick  the real-host check's made sound (sorrelwick_state_maker, 32 voices), restored with jalv -l:
#               idle before any note (RESTORE_WAIT s after the start, the sound rebuilt by then), idle
#               after the probe note that waits for the sound, 8 held keys and 32 held keys with the voice
#               filter off, then idle again after those keys ended (a window right after their release
#               and one LATE_WAIT s later, which shows whether the idle cost ever settles); 8 and 32
#               keys with it on; and a fresh instance (no sound) with no note. Idle with a sound should
#               cost what the fresh instance costs; as idle costs are small beside the machine's drift
#               between windows, the two are also measured side by side: a fresh instance and one that
#               restores the sound on the same server at once, over the same window (the ratio of the
#               two per round is printed under the table).
#   samplv1     a two-second sawtooth on A2 made with sox, looped, its other settings at their defaults.
#   synthv1     its default patch.
# Keys 36, 38, 40 ... (every second key from C2), struck together and held for the whole window.
# Every round starts each instance anew, in an order that turns by one place per round; the table shows the
# median over the rounds and the spread. jackd and every jalv run pinned to the same processors
# (taskset), and the load of the machine and of those processors is printed beside the figures.
#
# Usage: bash bench/host/jalv_pace.sh <build folder>   (the Release build holding the LV2 bundle and
#        tests/sorrelwick_state_maker: cmake --build <build> --target Sorrelwick_LV2 sorrelwick_state_maker)
#
# Environment:
#   ROUNDS   interleaved rounds (default 4)
#   WINDOW   seconds measured per figure (default 10)
#   CPUS     processors for jackd and jalv, as taskset takes them (default: the two least busy at the start)
#   RESULTS  where every measurement is written as tab-separated lines (default <build>/jalv-pace.tsv)
#   RESTORE_WAIT  seconds from a restoring start to the idle window before any note (default 20)
#   LATE_WAIT     seconds between the two idle windows after the keys (default 15)
#   BASELINE another build folder (with its LV2 bundle): its fresh instance and one restoring the same sound
#            join the side-by-side idle measurement, so that two builds' idle costs meet in the same windows
#
# Needs jalv, jackd2 and sox (scripts/setup.sh installs them) and the two peers, which the project does not
# install: apt-get install -y samplv1-lv2 synthv1-lv2

set -uo pipefail

ROUNDS="${ROUNDS:-4}"
WINDOW="${WINDOW:-10}"
NPROC=$(nproc)
CPUS="${CPUS:-}"

SW_URI="https://osmarind.com/plugins/sorrelwick"
SAMPLV1_URI="http://samplv1.sourceforge.net/lv2"
SYNTHV1_URI="http://synthv1.sourceforge.net/lv2"

RATE=48000
PERIOD=512
FIRST_KEY=36
KEY_STEP=2
STRIKE_AT=3     # s after the note sequencer starts: its port is connected well before
SETTLE=2        # s from the strike to the window: past every attack and decay
RELEASE_WAIT=4  # s after the keys are let go, before the next figure
RESTORE_WAIT="${RESTORE_WAIT:-20}" # s from a restoring start to the idle window before any note
LATE_WAIT="${LATE_WAIT:-15}"       # s between the two idle windows after the keys
SOUND_MIN_RMS=0.001
SOUND_WAIT_TIMEOUT=90
PROBE_KEY=57    # the made sound's own pitch

# Upper bounds (seconds) for every wait and every background process.
LOCK_TIMEOUT=300
JACKD_START_TIMEOUT=10
JALV_START_TIMEOUT=30
PORT_TIMEOUT=10
STOP_TIMEOUT=5
JALV_QUIT_TIMEOUT=15 # a loaded machine slows a plug-in's shut-down
INSTANCE_LIFETIME=$((SOUND_WAIT_TIMEOUT + RESTORE_WAIT + LATE_WAIT + 8 * (WINDOW + 16) + 120))
RUN_LIFETIME=$((ROUNDS * 6 * INSTANCE_LIFETIME))

say() { printf '%s\n' "jalv_pace: $*"; }
die() {
    printf '%s\n' "jalv_pace: $*" >&2
    exit 1
}

case "$ROUNDS$WINDOW$RESTORE_WAIT$LATE_WAIT" in *[!0-9]* | "") die "ROUNDS, WINDOW, RESTORE_WAIT and LATE_WAIT must be whole numbers" ;; esac
[ "$ROUNDS" -ge 1 ] && [ "$WINDOW" -ge 2 ] || die "ROUNDS must be at least 1 and WINDOW at least 2"
[ "$#" -eq 1 ] || {
    echo "usage: $0 <build folder>" >&2
    exit 2
}
BUILD=$(cd "$1" 2>/dev/null && pwd -P) || die "no such folder: $1"
BUNDLE=$(find "$BUILD" -path '*/LV2/Sorrelwick.lv2' -type d -print -quit 2>/dev/null)
[ -n "$BUNDLE" ] && [ -s "$BUNDLE/manifest.ttl" ] || die "no LV2 bundle (…/LV2/Sorrelwick.lv2) in $BUILD: build the target Sorrelwick_LV2"
MAKER="$BUILD/tests/sorrelwick_state_maker"
[ -x "$MAKER" ] || die "no $MAKER: build the target sorrelwick_state_maker"
RESULTS="${RESULTS:-$BUILD/jalv-pace.tsv}"
BASELINE_LV2=""
if [ -n "${BASELINE:-}" ]; then
    BASELINE_BUNDLE=$(find "$BASELINE" -path '*/LV2/Sorrelwick.lv2' -type d -print -quit 2>/dev/null)
    [ -n "$BASELINE_BUNDLE" ] && [ -s "$BASELINE_BUNDLE/manifest.ttl" ] || die "no LV2 bundle in BASELINE=$BASELINE"
    BASELINE_LV2=$(dirname "$BASELINE_BUNDLE")
fi

missing=()
for t in jackd jalv jack_wait jack_lsp jack_connect jack_midiseq jack_midi_dump jack_rec sox taskset flock timeout stdbuf awk lv2ls; do
    command -v "$t" >/dev/null 2>&1 || missing+=("$t")
done
[ "${#missing[@]}" -eq 0 ] || die "missing tools: ${missing[*]} (run scripts/setup.sh)"
# Unless told, the two processors least busy over two seconds: the other work on the machine moves about,
# but a build that holds a processor now is likely to hold it for a while.
if [ -z "$CPUS" ]; then
    cpu_jiffies() { awk '$1 ~ /^cpu[0-9]+$/ { t = 0; for (i = 2; i <= 9; i++) t += $i; print substr($1, 4), t - $5 - $6, t }' /proc/stat; }
    cpu_jiffies >"/tmp/jalv_pace.$$.cpu0"
    sleep 2
    CPUS=$(cpu_jiffies | awk 'FNR == NR { b[$1] = $2; t[$1] = $3; next }
        { d = $3 - t[$1]; printf "%s %.4f\n", $1, (d > 0 ? ($2 - b[$1]) / d : 1) }' "/tmp/jalv_pace.$$.cpu0" - |
        sort -k2,2n -k1,1n | head -n 2 | awk '{ print $1 }' | sort -n | paste -sd, -)
    rm -f "/tmp/jalv_pace.$$.cpu0"
fi
taskset -c "$CPUS" true 2>/dev/null || die "taskset cannot pin to processors '$CPUS' (set CPUS)"

LV2_PATH="$(dirname "$BUNDLE")"
for d in /usr/lib/lv2 /usr/local/lib/lv2 "/usr/lib/$(uname -m)-linux-gnu/lv2"; do
    [ -d "$d" ] && LV2_PATH="$LV2_PATH:$d"
done
export LV2_PATH
peers_missing=()
lv2ls 2>/dev/null | grep -qxF "$SAMPLV1_URI" || peers_missing+=(samplv1-lv2)
lv2ls 2>/dev/null | grep -qxF "$SYNTHV1_URI" || peers_missing+=(synthv1-lv2)
[ "${#peers_missing[@]}" -eq 0 ] ||
    die "the peers are not installed: apt-get install -y ${peers_missing[*]} (for the measurement only; the project does not need them)"
lv2ls 2>/dev/null | grep -qxF "$SW_URI" || die "lv2ls does not find $SW_URI in $BUNDLE"

# ------------------------------------------------------------ processes --
BG_PIDS=()
TMP=""
JACK_SERVER=""
LOCK_FD=""
JALV_FD=""
PARKED_FDS=() # the command fifos of instances that wait aside while another starts beside them
JALV_LV2_PATH="" # where the next jalv looks for plug-ins, when not LV2_PATH
JALV_PID=""
JALV_BG=""

alive() { kill -0 "$1" 2>/dev/null; }

# Starts a command in the background under `timeout`, pinned to CPUS, so that nothing it starts can
# outlive LIFETIME even if this script is killed outright. The pid of `timeout` is left in LAST_PID.
start_bg() { # log, stdin, lifetime, command...
    local log=$1 input=$2 lifetime=$3
    shift 3
    (
        # Only this script may hold the write end of jalv's command fifo (its end of input is jalv's
        # quit) and the lock.
        if [ -n "$JALV_FD" ]; then exec {JALV_FD}>&-; fi
        for fd in "${PARKED_FDS[@]}"; do exec {fd}>&-; done
        if [ -n "$LOCK_FD" ]; then exec {LOCK_FD}>&-; fi
        exec timeout -k 3 "$lifetime" taskset -c "$CPUS" "$@" <"$input" >"$log" 2>&1
    ) &
    LAST_PID=$!
    BG_PIDS+=("$LAST_PID")
    # The shell is not to report a process this script stops with KILL: stop_bg and cleanup watch them.
    disown "$LAST_PID" 2>/dev/null
}

stop_bg() { # pid of start_bg
    local pid=$1 waited=0 i
    if alive "$pid"; then
        kill -TERM "$pid" 2>/dev/null
        while alive "$pid" && [ "$waited" -lt $((STOP_TIMEOUT * 10)) ]; do
            sleep 0.1
            waited=$((waited + 1))
        done
        alive "$pid" && { kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null; }
    fi
    wait "$pid" 2>/dev/null
    for i in "${!BG_PIDS[@]}"; do
        [ "${BG_PIDS[$i]}" = "$pid" ] && BG_PIDS[i]=""
    done
}

# jack_midiseq's TERM handler closes its JACK client from within the handler and can hang there: the
# sequencer itself is killed, which `timeout` then follows.
stop_seq() { # pid of start_bg
    local child
    for child in $(pgrep -P "$1"); do kill -KILL "$child" 2>/dev/null; done
    stop_bg "$1"
}

stop_jalv() {
    local waited=0
    if [ -n "$JALV_FD" ]; then
        exec {JALV_FD}>&-
        JALV_FD=""
        while [ -n "$JALV_PID" ] && alive "$JALV_PID" && [ "$waited" -lt $((JALV_QUIT_TIMEOUT * 10)) ]; do
            sleep 0.1
            waited=$((waited + 1))
        done
    fi
    [ -n "$JALV_BG" ] && stop_bg "$JALV_BG"
    JALV_PID=""
    JALV_BG=""
}

cleanup() {
    local i
    trap - EXIT INT TERM HUP
    stop_jalv
    for ((i = ${#BG_PIDS[@]} - 1; i >= 0; i--)); do
        [ -n "${BG_PIDS[$i]}" ] && stop_bg "${BG_PIDS[$i]}"
    done
    [ -n "$JACK_SERVER" ] && find /dev/shm -maxdepth 1 -name "jack*_${JACK_SERVER}_*" -exec rm -rf {} + 2>/dev/null
    [ -n "$TMP" ] && [ -d "$TMP" ] && rm -rf "$TMP"
}
trap cleanup EXIT
trap 'say "interrupted" >&2; exit 130' INT
trap 'say "terminated" >&2; exit 143' TERM
trap 'say "hung up" >&2; exit 129' HUP

# libjack names every client's socket after the client and the user, whatever the server: the tools'
# fixed names (lsp, jack_connect, jackrec) would clash with another run of these tools or of the
# real-host test, so they run under the test's own lock, held only for as long as they take.
LOCK_FILE="${TMPDIR:-/tmp}/sorrelwick-lv2-real-host-$(id -u).lock"
exec {LOCK_FD}>>"$LOCK_FILE" || die "cannot open $LOCK_FILE"
lock() { flock -w "$LOCK_TIMEOUT" "$LOCK_FD" || die "another run held $LOCK_FILE for ${LOCK_TIMEOUT} s"; }
unlock() { flock -u "$LOCK_FD"; }

now() { date +%s.%N; }
sleep_until() { # epoch seconds
    local left
    left=$(awk -v t="$1" -v n="$(now)" 'BEGIN { d = t - n; print (d > 0 ? d : 0) }')
    sleep "$left"
}

jack_ports_of() { # client -> "name<TAB>direction<TAB>type" lines (call with the lock held)
    timeout 5 jack_lsp -p -t 2>/dev/null | awk -v c="$1:" '
        /^[^ \t]/ { if (name != "") print name "\t" dir "\t" type; name = ""; dir = ""; type = ""
                    if (index($0, c) == 1) name = $0; next }
        name != "" && /properties:/ { dir = ($0 ~ /input/ ? "input" : ($0 ~ /output/ ? "output" : "?")); next }
        name != "" && /^[ \t]+[^ \t]/ { t = $0; gsub(/^[ \t]+|[ \t]+$/, "", t); type = t }
        END { if (name != "") print name "\t" dir "\t" type }'
}

wait_for_ports() { # client, count, pid to watch (call with the lock held)
    local tries=0
    while [ "$tries" -lt $((PORT_TIMEOUT * 10)) ]; do
        [ "$(jack_ports_of "$1" | wc -l)" -ge "$2" ] && return 0
        alive "$3" || return 1
        sleep 0.1
        tries=$((tries + 1))
    done
    return 1
}

rms_of() { # wav -> the lower RMS of its channels
    local wav=$1 ch lowest="" r
    for ch in 1 2; do
        r=$(sox "$wav" -n remix "$ch" stat 2>&1 | awk -F: '/^RMS +amplitude/ { gsub(/ /, "", $2); print $2 }')
        [ -n "$r" ] || r=0
        lowest=$(awk -v a="$lowest" -v b="$r" 'BEGIN { print (a == "" || b + 0 < a + 0 ? b : a) }')
    done
    printf '%s\n' "$lowest"
}

record_rms() { # seconds -> RMS of jalv's outputs over that time ("n/a" if it could not be taken)
    local wav="$TMP/rec.wav"
    rm -f "$wav"
    lock
    timeout $(($1 + 15)) taskset -c "$CPUS" jack_rec -f "$wav" -d "$1" -b 32 "${AUDIO_OUT[@]}" >"$TMP/jack_rec.log" 2>&1
    unlock
    if [ -s "$wav" ]; then rms_of "$wav"; else echo "n/a"; fi
}

# ------------------------------------------------------------ measuring --
proc_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null; }
# Busy and total jiffies of the pinned processors.
pinned_jiffies() {
    local list
    list=$(taskset -c "$CPUS" sh -c 'grep Cpus_allowed_list /proc/self/status' | awk '{ print $2 }')
    awk -v list="$list" '
        BEGIN { n = split(list, parts, ","); for (i = 1; i <= n; i++) { if (split(parts[i], r, "-") == 2) { for (c = r[1]; c <= r[2]; c++) on["cpu" c] = 1 } else on["cpu" parts[i]] = 1 } }
        ($1 in on) { t = 0; for (i = 2; i <= 9; i++) t += $i; busy += t - $5 - $6; total += t }
        END { print busy, total }' /proc/stat
}
thread_ns() { # pid -> "tid<TAB>name<TAB>ns"
    local t ns name
    for t in /proc/"$1"/task/*; do
        ns=$(awk '{ print $1 }' "$t/schedstat" 2>/dev/null) || continue
        name=$(cat "$t/comm" 2>/dev/null) || continue
        [ -n "$ns" ] && printf '%s\t%s\t%s\n' "${t##*/}" "$name" "$ns"
    done
}
CLK_TCK=$(getconf CLK_TCK)

# One end of a measured window for one process (pid, tag, 0 for the start or 1 for the end): its
# threads' run times and its CPU ticks, in files named by the tag.
window_mark() {
    if [ "$3" = 0 ]; then
        thread_ns "$1" >"$TMP/threads0.$2.tsv"
        proc_ticks "$1" >"$TMP/ticks0.$2"
    else
        proc_ticks "$1" >"$TMP/ticks1.$2"
        thread_ns "$1" >"$TMP/threads1.$2.tsv"
    fi
}

# What the process marked with the tag took from t0 to t1: sets CPU (CPU s per s, from utime + stime), TOP
# (the busiest thread: "name cpu") and THREADS (the sum over its threads).
window_result() { # tag, t0, t1
    local tag=$1 t0=$2 t1=$3 c0 c1
    c0=$(cat "$TMP/ticks0.$tag" 2>/dev/null)
    c1=$(cat "$TMP/ticks1.$tag" 2>/dev/null)
    [ -n "$c0" ] && [ -n "$c1" ] || die "jalv's process went away while measured"
    CPU=$(awk -v a="$c0" -v b="$c1" -v s="$t0" -v e="$t1" -v hz="$CLK_TCK" 'BEGIN { printf "%.4f", (b - a) / hz / (e - s) }')
    TOP=$(awk -F'\t' -v s="$t0" -v e="$t1" '
        FNR == NR { before[$1] = $3; next }
        { d = ($3 - ($1 in before ? before[$1] : 0)) / 1e9 / (e - s); if (d > best) { best = d; name = $2 } }
        END { gsub(/ /, "_", name); printf "%s %.4f", name, best }' "$TMP/threads0.$tag.tsv" "$TMP/threads1.$tag.tsv")
    THREADS=$(awk -F'\t' -v s="$t0" -v e="$t1" '
        FNR == NR { before[$1] = $3; next }
        { sum += ($3 - ($1 in before ? before[$1] : 0)) / 1e9 / (e - s) }
        END { printf "%.4f", sum }' "$TMP/threads0.$tag.tsv" "$TMP/threads1.$tag.tsv")
}

# Busy processor-seconds per second on the pinned processors (this run's included) from t0 to t1: sets PINNED.
pinned_result() { # jiffies at t0, at t1, t0, t1
    PINNED=$(awk -v a="$1" -v b="$2" -v s="$3" -v e="$4" -v hz="$CLK_TCK" 'BEGIN {
        split(a, x, " "); split(b, y, " "); printf "%.3f", (y[1] - x[1]) / hz / (e - s) }')
}

# Measures jalv over WINDOW seconds: sets CPU, TOP, THREADS and PINNED.
measure_window() {
    local t0 t1 j0 j1
    window_mark "$JALV_PID" one 0
    j0=$(pinned_jiffies)
    t0=$(now)
    sleep "$WINDOW"
    window_mark "$JALV_PID" one 1
    t1=$(now)
    j1=$(pinned_jiffies)
    window_result one "$t0" "$t1"
    pinned_result "$j0" "$j1" "$t0" "$t1"
}

# One line per measurement: round, instance, what played, keys, CPU, busiest thread, its CPU, pinned
# processors' load, RMS of the outputs, note-ons that reached the host.
log_result() { # instance, label, keys, rms, notes
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$ROUND" "$1" "$2" "$3" "$CPU" "$THREADS" "${TOP% *}" \
        "${TOP#* }" "$PINNED" "$4" "$5" >>"$RESULTS"
    printf '  %4s s %-12s %-22s %6s CPU s/s   busiest thread %-16s %s   pinned processors busy %s   RMS %s%s   (threads %s)\n' \
        "$SECONDS" "$1" "$2" "$CPU" "${TOP% *}" "${TOP#* }" "$PINNED" "$4" "${5:+   note-ons $5}" "$THREADS"
}

measure_idle() { # instance, label
    sleep "$SETTLE"
    measure_window
    log_result "$1" "$2" 0 "-" ""
}

# Strikes `keys` keys together, holds them through the window, checks that they sounded and reached the
# host, then lets them go. jack_midiseq plays its loop from its own start, so the keys are struck
# STRIKE_AT seconds in, once its port is connected, and let go long before the loop comes round.
measure_keys() { # instance, label, keys
    local instance=$1 label=$2 keys=$3 hold len seq=() k client="swpace${$}seq" seq_pid seq_out t0 tc notes0 notes rms
    hold=$((SETTLE + WINDOW + 3))
    len=$(((STRIKE_AT + hold + 60) * RATE))
    seq=("$len")
    for ((k = 0; k < keys; k++)); do seq+=($((STRIKE_AT * RATE)) $((FIRST_KEY + KEY_STEP * k)) $((hold * RATE))); done
    notes0=$(grep -c 'note on' "$TMP/dump.log")
    lock
    start_bg "$TMP/midiseq.log" /dev/null "$INSTANCE_LIFETIME" jack_midiseq "$client" "${seq[@]}"
    seq_pid=$LAST_PID
    t0=$(now)
    wait_for_ports "$client" 1 "$seq_pid" || die "jack_midiseq showed no port"
    seq_out=$(jack_ports_of "$client" | awk -F'\t' '$2 == "output" { print $1; exit }')
    timeout 5 jack_connect "$seq_out" "$MIDI_IN" >/dev/null 2>&1 || die "jack_connect $seq_out $MIDI_IN failed"
    timeout 5 jack_connect "$seq_out" "$DUMP_IN" >/dev/null 2>&1 || die "jack_connect $seq_out $DUMP_IN failed"
    tc=$(now)
    unlock
    awk -v a="$t0" -v b="$tc" -v s="$STRIKE_AT" 'BEGIN { exit !(b - a < s - 0.5) }' ||
        die "the notes were connected only $(awk -v a="$t0" -v b="$tc" 'BEGIN { printf "%.1f", b - a }') s after the sequencer started (the strike is at ${STRIKE_AT} s)"
    sleep_until "$(awk -v t="$t0" -v d=$((STRIKE_AT + SETTLE)) 'BEGIN { printf "%.3f", t + d }')"
    measure_window
    rms=$(record_rms 1)
    sleep_until "$(awk -v t="$t0" -v d=$((STRIKE_AT + hold)) 'BEGIN { printf "%.3f", t + d + 0.5 }')"
    stop_seq "$seq_pid"
    notes=$(($(grep -c 'note on' "$TMP/dump.log") - notes0))
    log_result "$instance" "$label" "$keys" "$rms" "$notes"
    [ "$notes" -eq "$keys" ] || die "$notes note-ons reached the host, not $keys"
    sleep "$RELEASE_WAIT"
}

# A restored sound is rebuilt on the plug-in's own thread after jalv loads it: its root note is played
# until a one-second recording has sound, then the notes stop while none is held.
wait_for_sound() {
    local client="swpace${$}probe" seq_pid seq_out t0 t1 rms
    lock
    start_bg "$TMP/probe.log" /dev/null "$INSTANCE_LIFETIME" jack_midiseq "$client" $RATE 0 $PROBE_KEY $((RATE / 2))
    seq_pid=$LAST_PID
    t0=$(now)
    wait_for_ports "$client" 1 "$seq_pid" || die "jack_midiseq showed no port"
    seq_out=$(jack_ports_of "$client" | awk -F'\t' '$2 == "output" { print $1; exit }')
    timeout 5 jack_connect "$seq_out" "$MIDI_IN" >/dev/null 2>&1 || die "jack_connect $seq_out $MIDI_IN failed"
    unlock
    while :; do
        rms=$(record_rms 1)
        [ "$rms" != "n/a" ] && awk -v r="$rms" -v m="$SOUND_MIN_RMS" 'BEGIN { exit !(r >= m) }' && break
        alive "$JALV_PID" || die "jalv died while the restored sound was rebuilt"
        awk -v a="$t0" -v b="$(now)" -v m="$SOUND_WAIT_TIMEOUT" 'BEGIN { exit !(b - a < m) }' ||
            die "no sound from the restored state after ${SOUND_WAIT_TIMEOUT} s"
    done
    # The note sounds in the first half of each second of the loop: stop in the second half.
    t1=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { e = b - a; f = e - int(e); printf "%.3f", b + (f < 0.65 ? 0.75 - f : 1.75 - f) }')
    sleep_until "$t1"
    stop_seq "$seq_pid"
    sleep "$RELEASE_WAIT"
}

# Starts jalv on a plug-in (with a state folder or none) and finds its ports.
start_jalv() { # client, uri, state folder or ""
    local client=$1 uri=$2 state=$3 tries=0
    rm -f "$TMP/jalv.in.$client"
    mkfifo "$TMP/jalv.in.$client" || die "mkfifo failed"
    exec {JALV_FD}<>"$TMP/jalv.in.$client"
    start_bg "$TMP/jalv.$client.log" "$TMP/jalv.in.$client" "$INSTANCE_LIFETIME" \
        env HOME="$TMP/home" XDG_CONFIG_HOME="$TMP/home/.config" XDG_DATA_HOME="$TMP/home/.local/share" \
        XDG_RUNTIME_DIR="$TMP/home/run" QT_QPA_PLATFORM=offscreen ${JALV_LV2_PATH:+LV2_PATH="$JALV_LV2_PATH"} \
        stdbuf -oL -eL jalv -x -n "$client" ${state:+-l "$state"} "$uri"
    JALV_BG=$LAST_PID
    while :; do
        lock
        jack_ports_of "$client" >"$TMP/ports.tsv"
        unlock
        [ -s "$TMP/ports.tsv" ] && break
        alive "$JALV_BG" || die "jalv exited while loading $uri: $(tail -3 "$TMP/jalv.$client.log" | tr '\n' ' ')"
        [ "$tries" -lt $((JALV_START_TIMEOUT * 5)) ] || die "jalv showed no JACK ports for $uri within ${JALV_START_TIMEOUT} s"
        sleep 0.2
        tries=$((tries + 1))
    done
    sleep 0.5 # let jalv register all its ports
    lock
    jack_ports_of "$client" >"$TMP/ports.tsv"
    unlock
    # `timeout` runs taskset, which becomes env, stdbuf and jalv by exec: jalv is the child of `timeout`.
    JALV_PID=$(pgrep -P "$JALV_BG" | head -n 1)
    [ -n "$JALV_PID" ] && [ "$(cat "/proc/$JALV_PID/comm" 2>/dev/null)" = jalv ] || die "could not find jalv's process"
    MIDI_IN=$(awk -F'\t' '$2 == "input" && $3 ~ /midi/ { print $1; exit }' "$TMP/ports.tsv")
    mapfile -t AUDIO_OUT < <(awk -F'\t' '$2 == "output" && $3 ~ /audio/ { print $1 }' "$TMP/ports.tsv")
    [ -n "$MIDI_IN" ] && [ "${#AUDIO_OUT[@]}" -ge 1 ] || die "jalv made no MIDI input or no audio output for $uri"
}

# Idle with a sound against a fresh instance, side by side: both on one server at once and measured over
# the same window, RESTORE_WAIT s after the last start; the start order turns with the round. An idle
# instance takes a few thousandths of a processor, and the same instance measured a minute apart varies by
# more than that on a shared machine: compared within one window the two see the same machine. With a
# BASELINE build, its fresh instance and its instance with the sound join them.
run_idle_pair() {
    local kinds=(fresh sound) kind i n t0 t1 j0 j1 parked=()
    local -A pids=()
    [ -n "$BASELINE_LV2" ] && kinds+=(baseline_fresh baseline_sound)
    n=${#kinds[@]}
    for ((i = 0; i < n; i++)); do
        kind=${kinds[$(((i + ROUND - 1) % n))]}
        case "$kind" in baseline_*) JALV_LV2_PATH=$BASELINE_LV2 ;; esac
        case "$kind" in
            *fresh) start_jalv "swpace${$}${kind}" "$SW_URI" "" ;;
            *) start_jalv "swpace${$}${kind}" "$SW_URI" "$TMP/sw-filter-off" ;;
        esac
        JALV_LV2_PATH=""
        pids[$kind]=$JALV_PID
        if [ "$i" -lt $((n - 1)) ]; then
            # Waits aside while the next starts; the next one's process must not hold its fifo.
            PARKED_FDS+=("$JALV_FD")
            parked+=("$JALV_FD $JALV_PID $JALV_BG")
            JALV_FD=""
            JALV_PID=""
            JALV_BG=""
        fi
    done
    sleep "$RESTORE_WAIT"
    for kind in "${kinds[@]}"; do window_mark "${pids[$kind]}" "$kind" 0; done
    j0=$(pinned_jiffies)
    t0=$(now)
    sleep "$WINDOW"
    for kind in "${kinds[@]}"; do window_mark "${pids[$kind]}" "$kind" 1; done
    t1=$(now)
    j1=$(pinned_jiffies)
    pinned_result "$j0" "$j1" "$t0" "$t1"
    for kind in "${kinds[@]}"; do
        alive "${pids[$kind]}" || die "jalv died while idle"
        window_result "$kind" "$t0" "$t1"
        case "$kind" in
            fresh) log_result sorrelwick "fresh, beside sound" 0 "-" "" ;;
            sound) log_result sorrelwick "sound, beside fresh" 0 "-" "" ;;
            baseline_fresh) log_result baseline "fresh, beside sound" 0 "-" "" ;;
            baseline_sound) log_result baseline "sound, beside fresh" 0 "-" "" ;;
        esac
    done
    # The last started is stopped by the caller; the others here, the last parked first.
    for ((i = ${#parked[@]} - 1; i >= 0; i--)); do
        stop_jalv
        read -r JALV_FD JALV_PID JALV_BG <<<"${parked[$i]}"
        unset 'PARKED_FDS[-1]'
    done
}

# Real-time threads of jalv's process, once per plug-in: "name policy priority".
RT_SHOWN=" "
show_threads() { # instance
    case "$RT_SHOWN" in *" $1 "*) return ;; esac
    RT_SHOWN="$RT_SHOWN$1 "
    printf '  %-12s threads: %s\n' "$1" "$(ps -L -o cls=,rtprio=,comm= -p "$JALV_PID" | awk '
        { c = $1; p = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); n[$0 " " c (p == "-" ? "" : " " p)]++ }
        END { for (k in n) printf "%s%s; ", k, (n[k] > 1 ? " x" n[k] : "") }')"
}

# ----------------------------------------------------------- the sounds --
TMP=$(mktemp -d "${TMPDIR:-/tmp}/sw-jalv-pace.XXXXXX") || die "mktemp failed"
mkdir -p "$TMP/home/run"
chmod 700 "$TMP/home/run"

say "making the sounds"
"$MAKER" "$TMP/sw-filter-off" voices=32 filterOn=0 >"$TMP/maker.log" 2>&1 || die "state maker failed: $(tail -3 "$TMP/maker.log")"
"$MAKER" "$TMP/sw-filter-on" voices=32 filterOn=1 >>"$TMP/maker.log" 2>&1 || die "state maker failed: $(tail -3 "$TMP/maker.log")"

# samplv1 keeps its sample as a path in its state; the loop switch is a control port, set after loading.
sox -n -r "$RATE" -b 24 -c 1 "$TMP/saw-a2.wav" synth 2 sawtooth 110 vol 0.5 || die "sox could not make the sample"
mkdir -p "$TMP/samplv1-state"
cat >"$TMP/samplv1-state/manifest.ttl" <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .

<state.ttl>
	a pset:Preset ;
	lv2:appliesTo <$SAMPLV1_URI> ;
	rdfs:seeAlso <state.ttl> .
EOF
cat >"$TMP/samplv1-state/state.ttl" <<EOF
@prefix atom: <http://lv2plug.in/ns/ext/atom#> .
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .

<>
	a pset:Preset ;
	lv2:appliesTo <$SAMPLV1_URI> ;
	rdfs:label "sawtooth on A2" ;
	state:state [
		<$SAMPLV1_URI#GEN1_SAMPLE> "$TMP/saw-a2.wav"^^atom:Path
	] .
EOF

# ---------------------------------------------------------------- JACK --
JACK_SERVER="swpace_$$_${RANDOM}"
export JACK_DEFAULT_SERVER="$JACK_SERVER"
export JACK_NO_AUDIO_RESERVATION=1 # no D-Bus device reservation
export JACK_NO_START_SERVER=1      # clients never start a server of their own
if chrt -f 1 true 2>/dev/null; then
    realtime=(--realtime)
    rt_note="real-time (jackd's default priority; jalv's process thread runs SCHED_FIFO)"
else
    realtime=(--no-realtime)
    rt_note="NOT real-time: this user may not use SCHED_FIFO, so every figure is without it"
fi
start_bg "$TMP/jackd.log" /dev/null "$RUN_LIFETIME" jackd "${realtime[@]}" -n "$JACK_SERVER" -d dummy -r "$RATE" -p "$PERIOD"
JACKD_BG=$LAST_PID
lock
timeout "$JACKD_START_TIMEOUT" jack_wait -w -t "$JACKD_START_TIMEOUT" >/dev/null 2>&1
unlock
alive "$JACKD_BG" || die "jackd did not start: $(tail -3 "$TMP/jackd.log" | tr '\n' ' ')"

# Every note-on that reaches the host is counted here.
dump_client="swpace${$}dump"
start_bg "$TMP/dump.log" /dev/null "$RUN_LIFETIME" stdbuf -oL jack_midi_dump "$dump_client"
DUMP_BG=$LAST_PID
lock
wait_for_ports "$dump_client" 1 "$DUMP_BG" || die "jack_midi_dump showed no port"
DUMP_IN=$(jack_ports_of "$dump_client" | awk -F'\t' '$2 == "input" { print $1; exit }')
unlock

printf 'round\tinstance\tplayed\tkeys\tcpu_s_per_s\tthreads_sum\tbusiest_thread\tbusiest_cpu\tpinned_busy\trms\tnote_ons\n' >"$RESULTS"
say "jalv $(dpkg-query -W -f='${Version}' jalv 2>/dev/null), jackd $(dpkg-query -W -f='${Version}' jackd2 2>/dev/null), samplv1 $(dpkg-query -W -f='${Version}' samplv1-lv2 2>/dev/null), synthv1 $(dpkg-query -W -f='${Version}' synthv1-lv2 2>/dev/null)"
say "JACK dummy back end, $RATE Hz, $PERIOD frames, $rt_note"
say "jackd and jalv pinned to processors $CPUS of $NPROC; $ROUNDS rounds, ${WINDOW} s windows"
say "Sorrelwick: $BUNDLE"
LOAD_START=$(cut -d' ' -f1-3 /proc/loadavg)
say "load average at the start: $LOAD_START"

# ------------------------------------------------------------ the rounds --
run_instance() { # name
    case "$1" in
        sw_fresh)
            start_jalv "swpace${$}a" "$SW_URI" ""
            show_threads Sorrelwick
            sleep 1 # the first blocks of a new instance
            measure_idle sorrelwick "fresh, no note"
            ;;
        sw_off)
            start_jalv "swpace${$}b" "$SW_URI" "$TMP/sw-filter-off"
            sleep "$RESTORE_WAIT"
            measure_idle sorrelwick "sound, never played"
            wait_for_sound
            measure_idle sorrelwick "sound, after probe"
            measure_keys sorrelwick "filter off" 8
            measure_keys sorrelwick "filter off" 32
            measure_idle sorrelwick "sound, after keys"
            sleep "$LATE_WAIT"
            measure_idle sorrelwick "sound, keys later"
            ;;
        sw_on)
            start_jalv "swpace${$}c" "$SW_URI" "$TMP/sw-filter-on"
            wait_for_sound
            measure_keys sorrelwick "filter on" 8
            measure_keys sorrelwick "filter on" 32
            show_threads "Sorrelwick+filter"
            ;;
        samplv1)
            start_jalv "swpace${$}d" "$SAMPLV1_URI" "$TMP/samplv1-state"
            printf 'set GEN1_LOOP 1\n' >&"$JALV_FD"
            sleep 1 # its worker loads the sample
            measure_idle samplv1 "sample, no note"
            measure_keys samplv1 "sample" 8
            measure_keys samplv1 "sample" 32
            show_threads samplv1
            ;;
        sw_pair)
            run_idle_pair
            ;;
        synthv1)
            start_jalv "swpace${$}e" "$SYNTHV1_URI" ""
            measure_idle synthv1 "default, no note"
            measure_keys synthv1 "default" 8
            measure_keys synthv1 "default" 32
            show_threads synthv1
            ;;
    esac
    alive "$JALV_PID" || die "jalv died while playing"
    stop_jalv
}

INSTANCES=(sw_fresh sw_off sw_on sw_pair samplv1 synthv1)
for ((ROUND = 1; ROUND <= ROUNDS; ROUND++)); do
    say "round $ROUND of $ROUNDS (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    for ((i = 0; i < ${#INSTANCES[@]}; i++)); do
        run_instance "${INSTANCES[$(((i + ROUND - 1) % ${#INSTANCES[@]}))]}"
    done
done
say "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) (at the start: $LOAD_START)"

# ------------------------------------------------------------- the table --
echo
echo "Whole-process CPU seconds per second of audio, jalv on JACK's dummy back end ($RATE Hz, $PERIOD frames),"
echo "median of $ROUNDS interleaved rounds [lowest-highest] from utime + stime; threads: the same from the"
echo "run time of each of its threads (/proc/<pid>/task/*/schedstat), median; busiest thread: its median (jalv:"
echo "the host's process thread); pinned: busy processor-seconds per second on processors $CPUS (this run's"
echo "included), median; per voice: CPU s/s over the keys held."
awk -F'\t' '
    function median(list,    n, a, i, j, t) {
        n = split(list, a, " ")
        for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] + 0 > t + 0; j--) a[j + 1] = a[j]; a[j + 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    function lowest(list,    n, a, i, m) { n = split(list, a, " "); m = a[1]; for (i = 2; i <= n; i++) if (a[i] + 0 < m + 0) m = a[i]; return m }
    function highest(list,    n, a, i, m) { n = split(list, a, " "); m = a[1]; for (i = 2; i <= n; i++) if (a[i] + 0 > m + 0) m = a[i]; return m }
    # The side-by-side rounds in order: a over b in the same window, from the run times of the threads.
    function ratios(title, a, b,    r, list) {
        for (r = 1; r <= last; r++)
            if (((r, a) in pair) && ((r, b) in pair) && pair[r, b] > 0)
                list = list sprintf(" %.3f", pair[r, a] / pair[r, b])
        if (list != "")
            printf "%s, round by round:%s; median %.3f\n", title, list, median(list)
    }
    NR == 1 { next }
    $3 == "fresh, beside sound" || $3 == "sound, beside fresh" {
        pair[$1, $2 " " substr($3, 1, 5)] = $6
        if ($1 + 0 > last) last = $1 + 0
    }
    {
        k = $2 "\t" $3 "\t" $4
        if (!(k in cpu)) order[++n] = k
        cpu[k] = cpu[k] " " $5; thr[k] = thr[k] " " $6; top[k] = top[k] " " $8; pin[k] = pin[k] " " $9; name[k] = $7
    }
    END {
        printf "%-11s %-19s %4s %8s %-17s %8s %-18s %6s %s\n", "plug-in", "played", "keys", "CPU s/s", "[range]", "threads", "busiest thread", "pinned", "per voice"
        for (i = 1; i <= n; i++) {
            k = order[i]; split(k, f, "\t")
            m = median(cpu[k])
            pv = (f[3] > 0 ? sprintf("%.5f", m / f[3]) : "")
            printf "%-11s %-19s %4s %8.4f %-17s %8.4f %-18s %6.2f %s\n", f[1], f[2], f[3], m,
                   "[" sprintf("%.4f", lowest(cpu[k])) "-" sprintf("%.4f", highest(cpu[k])) "]", median(thr[k]),
                   sprintf("%s %.4f", name[k], median(top[k])), median(pin[k]), pv
        }
        if (last > 0) {
            print ""
            ratios("Idle side by side, sound / fresh (threads)", "sorrelwick sound", "sorrelwick fresh")
            ratios("The baseline build, sound / fresh", "baseline sound", "baseline fresh")
            ratios("Sound, this build / the baseline", "sorrelwick sound", "baseline sound")
        }
    }' "$RESULTS"
echo
say "every measurement: $RESULTS"
