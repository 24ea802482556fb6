#!/usr/bin/env bash
# Checks the built LV2 bundle with hosts this project did not write:
#   1. lilv's lv2info: plug-in class, ports, and the parameter list; sordi:
#      every scale point of dsp.ttl within its parameter's range, one per
#      step, naming the item its value plays.
#   2. lv2_validate (sord_validate against the installed LV2 schemas): no error
#      outside the set JUCE 7.0.5's own TTL writer is known to produce.
#   3. jalv on JACK's dummy back end: MIDI notes in, both outputs recorded
#      with jack_rec, measured with sox.
#
# Usage: lv2_real_host.sh <folder holding Sorrelwick.lv2, or the bundle itself> <plugin URI>
#
# Environment:
#   EXPECT_SOUND=0   (default) the recording must be silent: the plug-in
#                    starts with no sound made, so notes play nothing.
#   EXPECT_SOUND=1   every output channel must carry sound (RMS above
#                    SOUND_MIN_RMS) while the notes play.
#   SOUND_MIN_RMS    RMS threshold for EXPECT_SOUND=1 (default 0.001).
#   SILENCE_MAX_AMPLITUDE  peak allowed for EXPECT_SOUND=0 (default 0.0001).
#   STEPS            which checks to run, any of "info validate run"
#                    (default: all three).
#   STATE_DIR        an LV2 state folder (manifest.ttl + state.ttl, as
#                    sorrelwick_state_maker writes) that jalv loads with -l.
#                    A restored sound is rebuilt on the plug-in's own thread
#                    after loading, so with EXPECT_SOUND=1 the notes play
#                    until a one-second probe has sound on every channel (at
#                    most SOUND_WAIT_TIMEOUT s) before the measured recording.
#   SOUND_WAIT_TIMEOUT  upper bound (seconds) of that wait (default 60).
#   CPU_SECONDS      with EXPECT_SOUND=1, how long jalv's process CPU is
#                    measured (and logged, with its busiest threads) with no
#                    note and with 8 held notes (default 5; 0 skips), after
#                    its resident memory is logged. No threshold: these
#                    machines are too noisy for one.
#
# Needs: lilv-utils jalv jackd2 sox lv2-dev sordi (scripts/setup.sh installs them).

set -uo pipefail

# ---------------------------------------------------------------- settings --
BUNDLE_NAME="Sorrelwick.lv2"
EXPECTED_PARAMETERS=87
FIRST_PARAMETER="method"
LAST_PARAMETER="shapeChopDepth"
EXPECTED_AUDIO_OUTPUTS=2
# Parameters with scale points: 4 whole numbers, 19 switches, 14 choices.
EXPECTED_SCALE_POINTED=37
WHOLE_PARAMETERS="coarse rootNote unison voices"
# "id value label" of scale points that must name the item the value plays: every choice list once,
# its first, last and default items where they tell a shift apart.
EXPECTED_SCALE_POINTS=(
    "method 0 Frozen tone" "method 1 Moving frozen tone" "method 2 Harmonics + remainder" "method 3 Moving harmonics"
    "filterType 0 Low-pass" "filterType 3 Notch" "filterSlope 1 24 dB" "keyTrack 1 0.5" "keyTrack 2 1"
    "syncLength 0 16 BARS" "syncLength 4 1 BAR" "syncLength 16 1/16T"
    "syncEvenLength 4 1 BAR" "syncEvenLength 5 1/2" "syncEvenLength 8 1/16"
    "lfo1Wave 0 Sine" "lfo2Wave 5 S&H" "lfo3Wave 6 Random"
    "lfo1Div 0 8 bars" "lfo2Div 11 1/4" "lfo3Div 22 1/32T"
    "shapeVowel 0 OFF" "shapeVowel 5 OO" "shapeChopRate 1 1/4" "shapeChopRate 7 1/32"
    "snap 0 Off" "snap 1 On" "rootAuto 1 On" "lfo3Sync 1 On" "shapeChopOn 0 Off"
    "coarse -24 -24" "coarse 24 24" "rootNote 127 127" "unison 1 1" "voices 32 32"
)

EXPECT_SOUND="${EXPECT_SOUND:-0}"
SOUND_MIN_RMS="${SOUND_MIN_RMS:-0.001}"
SILENCE_MAX_AMPLITUDE="${SILENCE_MAX_AMPLITUDE:-0.0001}"
STEPS="${STEPS:-info validate run}"
STATE_DIR="${STATE_DIR:-}"
SOUND_WAIT_TIMEOUT="${SOUND_WAIT_TIMEOUT:-60}"
CPU_SECONDS="${CPU_SECONDS:-5}"

SAMPLE_RATE=48000
PERIOD=256
RECORD_SECONDS=3
PROBE_SECONDS=1 # each recording taken while waiting for a restored sound
# One-second loop: C4 from frame 0, E4 from frame 24000, each 20000 frames long.
MIDI_LOOP=(48000 0 60 20000 24000 64 20000)

# Upper bounds (seconds) for every wait and every background process.
LOCK_TIMEOUT=60
JACKD_START_TIMEOUT=10
JALV_START_TIMEOUT=20
PORT_TIMEOUT=10
STOP_TIMEOUT=5
PROCESS_LIFETIME=$((90 + SOUND_WAIT_TIMEOUT))

LV2_NS="http://lv2plug.in/ns/lv2core#"
ATOM_NS="http://lv2plug.in/ns/ext/atom#"
PATCH_NS="http://lv2plug.in/ns/ext/patch#"
RDF_TYPE="http://www.w3.org/1999/02/22-rdf-syntax-ns#type"
RDFS_NS="http://www.w3.org/2000/01/rdf-schema#"

# ----------------------------------------------------------------- helpers --
say() { printf '%s\n' "lv2_real_host: $*"; }
ok() { printf '%s\n' "  ok   $*"; }

BG_PIDS=()
BG_NAMES=()
BG_LOGS=()
TMP=""
JACK_SERVER=""
JALV_IN_FD=""
JALV_PID=""
LOCK_FD=""

show_logs() {
    local i
    for i in "${!BG_NAMES[@]}"; do
        [ "${BG_NAMES[$i]}" = jack_midi_dump ] && continue # only the notes it saw
        if [ -s "${BG_LOGS[$i]}" ]; then
            printf '%s\n' "---- last lines of ${BG_NAMES[$i]} output ----" >&2
            tail -n 15 "${BG_LOGS[$i]}" >&2
        fi
    done
}

fail() {
    printf '%s\n' "  FAIL $*" >&2
    show_logs
    say "FAILED" >&2
    exit 1
}

alive() { kill -0 "$1" 2>/dev/null; }

# Starts a command in the background under `timeout`, so that nothing it
# starts can outlive PROCESS_LIFETIME even if this script is killed outright.
# `timeout` puts itself and the command in a new process group led by its pid.
# Usage: start_bg NAME LOG STDIN COMMAND...  (the pid is left in LAST_PID)
start_bg() {
    local name=$1 log=$2 input=$3
    shift 3
    (
        # Only this script may hold the write end of jalv's command fifo, so
        # that closing it gives jalv end-of-file.
        if [ -n "$JALV_IN_FD" ]; then exec {JALV_IN_FD}>&-; fi
        if [ -n "$LOCK_FD" ]; then exec {LOCK_FD}>&-; fi
        exec timeout -k 3 "$PROCESS_LIFETIME" "$@" <"$input" >"$log" 2>&1
    ) &
    LAST_PID=$!
    BG_PIDS+=("$LAST_PID")
    BG_NAMES+=("$name")
    BG_LOGS+=("$log")
}

# Stops one background process started by start_bg: TERM (forwarded by
# `timeout`), then KILL of its process group. Leaves its exit status in
# STOP_STATUS and forgets the pid, so that cleanup never signals it again.
stop_bg() {
    local pid=$1 waited=0 i
    if alive "$pid"; then
        kill -TERM "$pid" 2>/dev/null
        while alive "$pid" && [ "$waited" -lt $((STOP_TIMEOUT * 10)) ]; do
            sleep 0.1
            waited=$((waited + 1))
        done
        if alive "$pid"; then
            for i in "${!BG_PIDS[@]}"; do
                [ "${BG_PIDS[$i]}" = "$pid" ] && say "${BG_NAMES[$i]} ignored TERM for ${STOP_TIMEOUT} s: killing it" >&2
            done
            kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null
        fi
    fi
    wait "$pid" 2>/dev/null
    STOP_STATUS=$?
    for i in "${!BG_PIDS[@]}"; do
        [ "${BG_PIDS[$i]}" = "$pid" ] && BG_PIDS[i]=""
    done
}

cleanup() {
    local i waited=0
    trap - EXIT INT TERM HUP
    # End of input is jalv's own quit (it has no quit command): it deactivates its JACK client and
    # exits while jackd still runs. A signal comes only if it has not gone within STOP_TIMEOUT.
    if [ -n "$JALV_IN_FD" ]; then
        exec {JALV_IN_FD}>&-
        while [ -n "$JALV_PID" ] && alive "$JALV_PID" && [ "$waited" -lt $((STOP_TIMEOUT * 10)) ]; do
            sleep 0.1
            waited=$((waited + 1))
        done
    fi
    # Newest first, so jackd (started first) stops last.
    for ((i = ${#BG_PIDS[@]} - 1; i >= 0; i--)); do
        [ -n "${BG_PIDS[$i]}" ] && stop_bg "${BG_PIDS[$i]}"
    done
    # A jackd stopped by KILL leaves its shared-memory files; the server name
    # is unique to this run, so only this run's files match.
    if [ -n "$JACK_SERVER" ]; then
        find /dev/shm -maxdepth 1 -name "jack*_${JACK_SERVER}_*" -exec rm -rf {} + 2>/dev/null
    fi
    if [ -n "$TMP" ] && [ -d "$TMP" ]; then
        rm -rf "$TMP"
    fi
}
trap cleanup EXIT
trap 'say "interrupted" >&2; exit 130' INT
trap 'say "terminated" >&2; exit 143' TERM
trap 'say "hung up" >&2; exit 129' HUP

# True if awk evaluates the numeric expression to non-zero.
num_true() { awk "BEGIN { exit !($1) }" </dev/null; }

# Escapes a string for use inside an extended regular expression.
ere_escape() { printf '%s' "$1" | sed 's/[][\.*^$+?(){}|/\\]/\\&/g'; }

step_wanted() { case " $STEPS " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

# ------------------------------------------------------------------ inputs --
if [ "$#" -ne 2 ]; then
    echo "usage: $0 <folder holding $BUNDLE_NAME> <plugin URI>" >&2
    exit 2
fi
LV2_DIR=$(cd "$1" 2>/dev/null && pwd -P) || { echo "lv2_real_host: no such folder: $1" >&2; exit 1; }
URI=$2
# Also accept the bundle itself ($<TARGET_FILE_DIR:...> of the LV2 target is
# the bundle, where the shared library lives).
if [ "$(basename "$LV2_DIR")" = "$BUNDLE_NAME" ] && [ -f "$LV2_DIR/manifest.ttl" ]; then
    LV2_DIR=$(dirname "$LV2_DIR")
fi
BUNDLE="$LV2_DIR/$BUNDLE_NAME"
URI_RE=$(ere_escape "$URI")

case "$EXPECT_SOUND" in
    0) SOUND_MODE="silent" ;;
    1) SOUND_MODE="sound" ;;
    *) echo "lv2_real_host: EXPECT_SOUND must be 0 or 1, not '$EXPECT_SOUND'" >&2; exit 2 ;;
esac

case "$CPU_SECONDS" in
    '' | *[!0-9]*) echo "lv2_real_host: CPU_SECONDS must be a whole number of seconds, not '$CPU_SECONDS'" >&2; exit 2 ;;
esac
case "$SOUND_WAIT_TIMEOUT" in
    '' | *[!0-9]*) echo "lv2_real_host: SOUND_WAIT_TIMEOUT must be a whole number of seconds, not '$SOUND_WAIT_TIMEOUT'" >&2; exit 2 ;;
esac
if [ -n "$STATE_DIR" ]; then
    STATE_DIR=$(cd "$STATE_DIR" 2>/dev/null && pwd -P) || { echo "lv2_real_host: no such state folder: ${STATE_DIR}" >&2; exit 1; }
fi

say "bundle $BUNDLE"
[ -z "$STATE_DIR" ] || say "state $STATE_DIR (loaded by jalv -l)"
say "plugin $URI"
say "steps: $STEPS; recording must be: $SOUND_MODE"

needed_tools=()
step_wanted info && needed_tools+=(lv2ls lv2info sordi)
step_wanted validate && needed_tools+=(lv2_validate sord_validate)
step_wanted run && needed_tools+=(flock jackd jalv jack_wait jack_lsp jack_connect jack_midiseq jack_midi_dump jack_rec sox sordi)
missing=()
for t in timeout stdbuf awk sed "${needed_tools[@]}"; do
    command -v "$t" >/dev/null 2>&1 || missing+=("$t")
done
[ "${#missing[@]}" -eq 0 ] || fail "missing tools: ${missing[*]} (run scripts/setup.sh)"

[ -d "$BUNDLE" ] || fail "no $BUNDLE_NAME in $LV2_DIR"
if [ -n "$STATE_DIR" ]; then
    for f in manifest.ttl state.ttl; do
        [ -s "$STATE_DIR/$f" ] || fail "state folder $STATE_DIR has no $f"
    done
    grep -qF "lv2:appliesTo <$URI>" "$STATE_DIR/state.ttl" || fail "state $STATE_DIR/state.ttl does not apply to $URI"
fi
for f in manifest.ttl dsp.ttl; do
    [ -s "$BUNDLE/$f" ] || fail "$BUNDLE_NAME has no $f"
done

TMP=$(mktemp -d "${TMPDIR:-/tmp}/sw-lv2-host.XXXXXX") || fail "mktemp failed"

# The bundle under test first, then the system's LV2 folders for lv2core & co.
LV2_PATH="$LV2_DIR"
for d in /usr/lib/lv2 /usr/local/lib/lv2 "/usr/lib/$(uname -m)-linux-gnu/lv2"; do
    [ -d "$d" ] && LV2_PATH="$LV2_PATH:$d"
done
export LV2_PATH

# The parameter IDs as dsp.ttl lists them under patch:writable, in order.
# (RDF itself keeps no order; the text order is the processor's parameter order.)
dsp_writable_ids() {
    awk '
        /^[ \t]*patch:writable[ \t]*$/ { on = 1; next }
        on {
            line = $0
            gsub(/[ \t]/, "", line)
            end = (line ~ /;$/)
            sub(/[,;]$/, "", line)
            if (line != "") { sub(/^plug:/, "", line); print line }
            if (end) exit
        }' "$BUNDLE/dsp.ttl"
}

# Turtle file [base URI] -> N-Triples on stdout.
to_ntriples() { sordi -i turtle -o ntriples "$@"; }

# ---------------------------------------------------------------- 1: lilv --
check_info() {
    say "1/3 lv2info (lilv)"

    lv2ls >"$TMP/lv2ls.txt" 2>"$TMP/lv2ls.err" || fail "lv2ls failed: $(head -3 "$TMP/lv2ls.err")"
    grep -qxF "$URI" "$TMP/lv2ls.txt" || fail "lv2ls does not list $URI (it lists: $(tr '\n' ' ' <"$TMP/lv2ls.txt"))"
    ok "lv2ls lists $URI"

    lv2info "$URI" >"$TMP/lv2info.txt" 2>"$TMP/lv2info.err" || fail "lv2info failed: $(head -3 "$TMP/lv2info.err")"
    local bundle_uri
    bundle_uri=$(sed -n 's/^\tBundle: *//p' "$TMP/lv2info.txt" | head -n 1)
    [ "$bundle_uri" = "file://${BUNDLE// /%20}/" ] || fail "lv2info found the plug-in in '$bundle_uri', not in the bundle under test"
    ok "lv2info loads it from the bundle under test"

    local class
    class=$(sed -n 's/^\tClass: *//p' "$TMP/lv2info.txt" | head -n 1)
    [ "$class" = "Instrument Plugin" ] || fail "plug-in class is '$class', expected 'Instrument Plugin' (lv2:InstrumentPlugin)"

    # lilv's own description of the plug-in, as N-Triples.
    lv2info -p "$TMP/plugin.ttl" "$URI" >/dev/null 2>&1 || fail "lv2info -p failed"
    to_ntriples "$TMP/plugin.ttl" >"$TMP/plugin.nt" 2>"$TMP/sordi.err" || fail "sordi could not read lilv's description: $(head -3 "$TMP/sordi.err")"
    grep -qF "<$URI> <$RDF_TYPE> <${LV2_NS}InstrumentPlugin> ." "$TMP/plugin.nt" ||
        fail "the plug-in is not typed lv2:InstrumentPlugin"
    ok "class: Instrument Plugin (lv2:InstrumentPlugin)"

    # One line per port: index, symbol, direction, kind, designation, supports, bufferType.
    awk -v plugin="<$URI>" -v lv2="$LV2_NS" -v atom="$ATOM_NS" -v rdftype="<$RDF_TYPE>" '
        function local_name(t) { gsub(/^<|>$/, "", t); sub(/^.*[#\/]/, "", t); return t }
        function literal(t) { sub(/^"/, "", t); sub(/"(\^\^<[^>]*>)?$/, "", t); return t }
        {
            s = $1; p = $2
            o = substr($0, length($1) + length($2) + 3)
            sub(/ \.$/, "", o)
            if (s == plugin && p == "<" lv2 "port>") { ports[o] = 1; next }
            if (p == rdftype) {
                if (o == "<" lv2 "InputPort>") dir[s] = "in"
                else if (o == "<" lv2 "OutputPort>") dir[s] = "out"
                else kind[s] = (kind[s] == "" ? "" : kind[s] "+") local_name(o)
            }
            else if (p == "<" lv2 "index>") idx[s] = literal(o)
            else if (p == "<" lv2 "symbol>") sym[s] = literal(o)
            else if (p == "<" lv2 "designation>") des[s] = local_name(o)
            else if (p == "<" atom "supports>") sup[s] = sup[s] "," local_name(o)
            else if (p == "<" atom "bufferType>") buf[s] = local_name(o)
        }
        END {
            for (b in ports)
                printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", idx[b], sym[b], dir[b], kind[b],
                       (des[b] == "" ? "-" : des[b]), (sup[b] == "" ? "-" : substr(sup[b], 2)),
                       (buf[b] == "" ? "-" : buf[b])
        }' "$TMP/plugin.nt" | sort -n >"$TMP/ports.tsv"

    local nports
    nports=$(wc -l <"$TMP/ports.tsv")
    [ "$nports" -gt 0 ] || fail "lilv reports no ports"
    say "  ports lilv reports (index symbol direction kind designation supports):"
    awk -F'\t' '
        $3 == "in" && $4 ~ /ControlPort/ && $5 == "-" { plain++; next }
        { printf "         %2s %-14s %-3s %-12s %-12s %s\n", $1, $2, $3, $4, $5, $6 }
        END { if (plain) printf "         and %d undesignated control input ports\n", plain }' "$TMP/ports.tsv"

    awk -F'\t' '$3 == "" { bad = 1 } END { exit bad }' "$TMP/ports.tsv" || fail "a port is neither input nor output"

    local audio_in audio_out
    audio_in=$(awk -F'\t' '$3 == "in" && $4 ~ /(^|\+)AudioPort(\+|$)/' "$TMP/ports.tsv" | wc -l)
    audio_out=$(awk -F'\t' '$3 == "out" && $4 ~ /(^|\+)AudioPort(\+|$)/' "$TMP/ports.tsv" | wc -l)
    [ "$audio_in" -eq 0 ] || fail "$audio_in audio input port(s); an instrument has none"
    ok "no audio input"
    [ "$audio_out" -eq "$EXPECTED_AUDIO_OUTPUTS" ] || fail "$audio_out audio output port(s), expected $EXPECTED_AUDIO_OUTPUTS (stereo)"
    local designations
    designations=$(awk -F'\t' '$3 == "out" && $4 ~ /AudioPort/ { print $5 }' "$TMP/ports.tsv" | sort | tr '\n' ' ')
    [ "$designations" = "left right " ] || fail "audio outputs are designated '$designations', expected left and right"
    ok "$audio_out audio outputs, designated left and right"

    local atom_in
    atom_in=$(awk -F'\t' '$3 == "in" && $4 ~ /(^|\+)AtomPort(\+|$)/' "$TMP/ports.tsv")
    [ "$(printf '%s' "$atom_in" | grep -c .)" -eq 1 ] || fail "expected exactly one atom input port, found: ${atom_in:-none}"
    printf '%s\n' "$atom_in" | awk -F'\t' '$7 == "Sequence"' | grep -q . || fail "the atom input's buffer type is not atom:Sequence"
    printf '%s\n' "$atom_in" | awk -F'\t' '("," $6 ",") ~ /,MidiEvent,/' | grep -q . ||
        fail "the atom input port does not support midi:MidiEvent"
    ok "one atom input port ('$(printf '%s' "$atom_in" | cut -f2)'), atom:Sequence, supports midi:MidiEvent"

    # Control input ports that JUCE adds for the host (not parameters), and any
    # other control input port, which would be a plug-in parameter.
    local host_controls param_ports
    host_controls=$(awk -F'\t' '$3 == "in" && $4 ~ /ControlPort/ && ($5 == "freeWheeling" || $5 == "enabled") { print $2 }' "$TMP/ports.tsv" | tr '\n' ' ')
    awk -F'\t' '$3 == "in" && $4 ~ /ControlPort/ && $5 != "freeWheeling" && $5 != "enabled" { print $2 }' "$TMP/ports.tsv" >"$TMP/param_ports.txt"
    param_ports=$(wc -l <"$TMP/param_ports.txt")
    ok "host control inputs added by JUCE (not parameters): ${host_controls:-none}"

    # Parameters: JUCE 7.0.5 publishes them as lv2:Parameter resources that the
    # plug-in lists as patch:writable (set through patch:Set on the atom input),
    # not as control ports.
    grep -F "<$URI> <${PATCH_NS}writable> " "$TMP/plugin.nt" |
        sed -E 's/^[^ ]+ [^ ]+ <([^>]*)> \.$/\1/' | sort >"$TMP/writable_uris.txt"
    grep -F "<$URI> <${PATCH_NS}readable> " "$TMP/plugin.nt" |
        sed -E 's/^[^ ]+ [^ ]+ <([^>]*)> \.$/\1/' | sort >"$TMP/readable_uris.txt"
    local n_writable n_unique
    n_writable=$(wc -l <"$TMP/writable_uris.txt")
    n_unique=$(sort -u "$TMP/writable_uris.txt" | wc -l)
    [ "$n_writable" -eq "$n_unique" ] || fail "patch:writable lists a parameter twice"
    cmp -s "$TMP/writable_uris.txt" "$TMP/readable_uris.txt" ||
        fail "patch:readable and patch:writable list different parameters: $(comm -3 "$TMP/writable_uris.txt" "$TMP/readable_uris.txt" | head -5 | tr '\n' ' ')"

    local total=$((n_writable + param_ports))
    [ "$total" -eq "$EXPECTED_PARAMETERS" ] ||
        fail "$total parameters ($n_writable patch:writable lv2:Parameter + $param_ports control input ports), expected $EXPECTED_PARAMETERS"
    ok "$EXPECTED_PARAMETERS parameters ($n_writable patch:writable lv2:Parameter, $param_ports control input ports)"

    if [ "$n_writable" -gt 0 ]; then
        # Every writable parameter is the plug-in's own (<URI>:<id>) and is
        # declared in dsp.ttl as a float lv2:Parameter with a label and a
        # range holding its default.
        local bad
        bad=$(grep -vE "^${URI_RE}:[A-Za-z_][A-Za-z0-9_]*$" "$TMP/writable_uris.txt" | head -5)
        [ -z "$bad" ] || fail "parameters outside the plug-in's namespace or with odd ids: $bad"

        to_ntriples "$BUNDLE/dsp.ttl" "file://$BUNDLE/dsp.ttl" >"$TMP/dsp.nt" 2>"$TMP/sordi.err" ||
            fail "sordi could not read dsp.ttl: $(head -3 "$TMP/sordi.err")"
        awk -v lv2="$LV2_NS" -v atom="$ATOM_NS" -v rdfs="$RDFS_NS" -v rdftype="<$RDF_TYPE>" '
            function literal(t) { sub(/^"/, "", t); sub(/"(\^\^<[^>]*>)?$/, "", t); return t }
            FNR == NR { want["<" $0 ">"] = 1; next }
            ($1 in want) {
                s = $1; p = $2
                o = substr($0, length($1) + length($2) + 3)
                sub(/ \.$/, "", o)
                if (p == rdftype && o == "<" lv2 "Parameter>") isparam[s] = 1
                else if (p == "<" rdfs "range>" && o == "<" atom "Float>") isfloat[s] = 1
                else if (p == "<" rdfs "label>") label[s] = literal(o)
                else if (p == "<" lv2 "default>") def[s] = literal(o)
                else if (p == "<" lv2 "minimum>") lo[s] = literal(o)
                else if (p == "<" lv2 "maximum>") hi[s] = literal(o)
            }
            END {
                for (s in want) {
                    why = ""
                    if (!isparam[s]) why = why " not-an-lv2:Parameter"
                    if (!isfloat[s]) why = why " range-not-atom:Float"
                    if (label[s] == "") why = why " no-label"
                    if (!(s in def) || !(s in lo) || !(s in hi)) why = why " default/minimum/maximum-missing"
                    else if (!(lo[s] + 0 < hi[s] + 0)) why = why " minimum(" lo[s] ")>=maximum(" hi[s] ")"
                    else if (def[s] + 0 < lo[s] + 0 || def[s] + 0 > hi[s] + 0) why = why " default(" def[s] ")-outside[" lo[s] "," hi[s] "]"
                    if (why != "") { print s why; bad++ }
                }
                exit bad > 0
            }' "$TMP/writable_uris.txt" "$TMP/dsp.nt" >"$TMP/param_faults.txt" ||
            fail "parameters declared wrongly in dsp.ttl: $(head -5 "$TMP/param_faults.txt" | tr '\n' ';')"
        ok "each parameter: lv2:Parameter, atom:Float, labelled, minimum < maximum, default in range"
    fi

    # Parameter order and ids, as dsp.ttl writes them (the processor's order).
    dsp_writable_ids >"$TMP/ordered_ids.txt"
    if [ "$n_writable" -gt 0 ]; then
        [ "$(wc -l <"$TMP/ordered_ids.txt")" -eq "$n_writable" ] ||
            fail "dsp.ttl's patch:writable text lists $(wc -l <"$TMP/ordered_ids.txt") ids, lilv sees $n_writable"
        sed "s|^|$URI:|" "$TMP/ordered_ids.txt" | sort | cmp -s - "$TMP/writable_uris.txt" ||
            fail "dsp.ttl's patch:writable text and lilv disagree on the parameter ids"
    else
        cp "$TMP/param_ports.txt" "$TMP/ordered_ids.txt"
    fi
    local first last
    first=$(head -n 1 "$TMP/ordered_ids.txt")
    last=$(tail -n 1 "$TMP/ordered_ids.txt")
    [ "$first" = "$FIRST_PARAMETER" ] || fail "first parameter is '$first', expected '$FIRST_PARAMETER'"
    [ "$last" = "$LAST_PARAMETER" ] || fail "last parameter is '$last', expected '$LAST_PARAMETER'"
    ok "parameter order: first '$first', last '$last'"

    check_scale_points
}

# Scale points of dsp.ttl, as hosts read them: each within its parameter's
# minimum and maximum, one per whole step, and naming the item its value plays.
check_scale_points() {
    to_ntriples "$BUNDLE/dsp.ttl" "file://$BUNDLE/dsp.ttl" >"$TMP/dsp_points.nt" 2>"$TMP/sordi.err" ||
        fail "sordi could not read dsp.ttl: $(head -3 "$TMP/sordi.err")"
    # One line per point: id <TAB> value <TAB> label <TAB> minimum <TAB> maximum.
    awk -v lv2="$LV2_NS" -v rdfs="$RDFS_NS" -v rdfval="<http://www.w3.org/1999/02/22-rdf-syntax-ns#value>" -v uri="<$URI:" '
        function literal(t) { sub(/^"/, "", t); sub(/"(\^\^<[^>]*>)?$/, "", t); return t }
        {
            s = $1; p = $2
            o = substr($0, length($1) + length($2) + 3)
            sub(/ \.$/, "", o)
            if (p == "<" lv2 "scalePoint>") owner[o] = s
            else if (p == "<" lv2 "minimum>") lo[s] = literal(o)
            else if (p == "<" lv2 "maximum>") hi[s] = literal(o)
            else if (p == "<" rdfs "label>") label[s] = literal(o)
            else if (p == rdfval) value[s] = literal(o)
        }
        END {
            for (b in owner) {
                id = owner[b]
                if (index(id, uri) == 1) id = substr(id, length(uri) + 1)
                sub(/>$/, "", id)
                printf "%s\t%s\t%s\t%s\t%s\n", id, value[b], label[b], lo[owner[b]], hi[owner[b]]
            }
        }' "$TMP/dsp_points.nt" | sort -t "$(printf '\t')" -k1,1 -k2,2n >"$TMP/scale_points.tsv"

    local npoints nparams
    npoints=$(wc -l <"$TMP/scale_points.tsv")
    nparams=$(cut -f1 "$TMP/scale_points.tsv" | sort -u | wc -l)
    [ "$nparams" -eq "$EXPECTED_SCALE_POINTED" ] ||
        fail "$nparams parameters have scale points, expected $EXPECTED_SCALE_POINTED (switches, whole numbers, choices)"

    local faults
    faults=$(awk -F'\t' -v wholes=" $WHOLE_PARAMETERS " '
        function whole(x) { return x ~ /^-?[0-9]+(\.0*)?$/ }
        {
            id = $1
            if ($2 == "" || $4 == "" || $5 == "") { print id ": a point without value, minimum or maximum"; next }
            if ($2 + 0 < $4 + 0 || $2 + 0 > $5 + 0) print id ": point " $2 " (" $3 ") outside " $4 ".." $5
            if (!whole($2)) print id ": point " $2 " (" $3 ") is not a whole step"
            if (index(wholes, " " id " ") && $3 != $2 + 0) print id ": point " $2 " is labelled " $3
            if ((id, $2 + 0) in seen) print id ": two points at " $2
            seen[id, $2 + 0] = 1
            n[id]++; lo[id] = $4; hi[id] = $5
        }
        END { for (id in n) if (n[id] != hi[id] - lo[id] + 1) print id ": " n[id] " points for " lo[id] ".." hi[id] }
    ' "$TMP/scale_points.tsv" | head -8)
    [ -z "$faults" ] || fail "scale points in dsp.ttl: $(printf '%s' "$faults" | tr '\n' ';')"

    local entry id value label found
    for entry in "${EXPECTED_SCALE_POINTS[@]}"; do
        id=${entry%% *}
        value=${entry#* }
        label=${value#* }
        value=${value%% *}
        found=$(awk -F'\t' -v id="$id" -v v="$value" '$1 == id && $2 + 0 == v + 0 { print $3 }' "$TMP/scale_points.tsv")
        [ "$found" = "$label" ] || fail "$id at $value is labelled '${found:-nothing}' in dsp.ttl, but plays '$label'"
    done
    ok "$npoints scale points of $nparams parameters: in their own units, within range, one per step, naming what plays"

    # Whole numbers, and only they among the parameters, are declared lv2:integer, so hosts offer whole
    # values only. (JUCE's latency port is one too: not a parameter.)
    local integers
    integers=$(grep -F "<${LV2_NS}portProperty> <${LV2_NS}integer> ." "$TMP/dsp_points.nt" |
        sed -nE "s|^<$(ere_escape "$URI"):([^>]*)> .*|\1|p" | sort | tr '\n' ' ')
    [ "$integers" = "$(printf '%s\n' $WHOLE_PARAMETERS | sort | tr '\n' ' ')" ] ||
        fail "lv2:integer is declared for '${integers}', expected exactly '$WHOLE_PARAMETERS'"
    ok "lv2:integer on the whole numbers: $WHOLE_PARAMETERS"

    # The author has no mail address: an empty one (<>) would read as the description file's own path.
    local mailbox
    mailbox=$(grep -F "<http://xmlns.com/foaf/0.1/mbox>" "$TMP/dsp_points.nt" | head -n 1)
    [ -z "$mailbox" ] || fail "dsp.ttl gives the author a mail address: $mailbox"
    ok "no empty author mail address"
}

# ------------------------------------------------------- 2: lv2_validate --
# Errors that JUCE 7.0.5's TTL writer itself produces, one extended regular
# expression each, matched against "message | subject | predicate | object".
# Anything else that lv2_validate reports fails the test.
known_validate_errors() {
    local u=$URI_RE
    printf '%s\n' \
        "^Subject not in domain <http://usefulinc\\.com/ns/doap#Project> \\| ${u} \\| http://usefulinc\\.com/ns/doap#maintainer \\| [^|]+\$" \
        "^Subject not in domain <http://usefulinc\\.com/ns/doap#Project> \\| ${u} \\| http://usefulinc\\.com/ns/doap#release \\| [^|]+\$" \
        "^Object not in range <http://lv2plug\\.in/ns/lv2core#ExtensionData> \\| ${u}:UI \\| http://lv2plug\\.in/ns/lv2core#extensionData \\| http://lv2plug\\.in/ns/extensions/ui#noUserResize\$" \
        "^Object not in range <http://lv2plug\\.in/ns/lv2core#Feature> \\| ${u}:UI \\| http://lv2plug\\.in/ns/lv2core#optionalFeature \\| http://lv2plug\\.in/ns/ext/options#interface\$" \
        "^Use of undefined property \\| [^|]+ \\| ${u}:Program \\| [0-9]+\$" \
        "^Property <${u}:Program> has no label \\| [^|]+ \\| ${u}:Program \\| [0-9]+\$" \
        "^Subject not in domain <http://lv2plug\\.in/ns/lv2core#Port> \\| ${u}:[A-Za-z_][A-Za-z0-9_]* \\| http://lv2plug\\.in/ns/lv2core#portProperty \\| http://lv2plug\\.in/ns/lv2core#(enumeration|toggled|integer)\$"
}
# What each pattern above is, for the log.
KNOWN_VALIDATE_NAMES=(
    "doap:maintainer on the plug-in (domain doap:Project)"
    "doap:release on the plug-in (domain doap:Project)"
    "ui:noUserResize listed as UI extension data"
    "opts:interface listed as a UI optional feature"
    "preset state uses the undeclared <URI>:Program property"
    "<URI>:Program has no label"
    "lv2:portProperty on an lv2:Parameter (the writer's enumeration/toggled, our integer beside them)"
)

check_validate() {
    say "2/3 lv2_validate"
    local files=()
    local f
    for f in "$BUNDLE"/*.ttl; do files+=("$(basename "$f")"); done
    # lv2_validate is a sh script that splits its arguments on spaces: run it
    # from inside the bundle with bare file names.
    (cd "$BUNDLE" && lv2_validate "${files[@]}") >"$TMP/validate.out" 2>"$TMP/validate.err"
    local rc=$?
    local summary
    summary=$(grep -E '^Found [0-9]+ errors? among [0-9]+ files' "$TMP/validate.out" "$TMP/validate.err" | head -1 | sed 's/^[^:]*://')
    [ -n "$summary" ] || fail "lv2_validate (exit $rc) printed no summary: $(head -5 "$TMP/validate.err" "$TMP/validate.out" | tr '\n' ' ')"
    local reported
    reported=$(printf '%s' "$summary" | awk '{ print $2 }')

    # One line per error: message | subject | predicate | object.
    cat "$TMP/validate.out" "$TMP/validate.err" | awk '
        function flush() { if (msg != "") print msg " | " s[1] " | " s[2] " | " s[3]; msg = ""; n = 0 }
        /^error: / { flush(); msg = substr($0, 8); next }
        msg != "" && /^[ \t]+[^ \t]/ && n < 3 { t = $0; gsub(/^[ \t]+|[ \t]+$/, "", t); s[++n] = t; if (n == 3) flush(); next }
        msg != "" && /^[ \t]*$/ { next }
        { flush() }
        END { flush() }' >"$TMP/validate.errors"

    local parsed
    parsed=$(wc -l <"$TMP/validate.errors")
    [ "$parsed" -eq "$reported" ] ||
        fail "lv2_validate reports $reported errors but $parsed were read from its output (output format changed?)"

    known_validate_errors >"$TMP/known.ere"
    local unknown
    unknown=$(grep -vE -f "$TMP/known.ere" "$TMP/validate.errors")
    if [ -n "$unknown" ]; then
        printf '%s\n' "  errors outside the known JUCE 7.0.5 set:" >&2
        printf '%s\n' "$unknown" | sed 's/^/         /' >&2
        fail "lv2_validate: $(printf '%s\n' "$unknown" | wc -l) new error(s)"
    fi
    local i pattern count
    i=0
    while IFS= read -r pattern; do
        count=$(grep -cE -e "$pattern" "$TMP/validate.errors")
        printf '         %3d x %s\n' "$count" "${KNOWN_VALIDATE_NAMES[$i]}"
        i=$((i + 1))
    done <"$TMP/known.ere"
    ok "lv2_validate: $summary; all from JUCE 7.0.5's TTL writer, none new"
}

# ------------------------------------------------------ 3: jalv on JACK --
jack_ports_of() { # client -> "name<TAB>direction<TAB>type" lines
    timeout 5 jack_lsp -p -t 2>/dev/null | awk -v c="$1:" '
        /^[^ \t]/ { if (name != "") print name "\t" dir "\t" type; name = ""; dir = ""; type = ""
                    if (index($0, c) == 1) name = $0; next }
        name != "" && /properties:/ { dir = ($0 ~ /input/ ? "input" : ($0 ~ /output/ ? "output" : "?")); next }
        name != "" && /^[ \t]+[^ \t]/ { t = $0; gsub(/^[ \t]+|[ \t]+$/, "", t); type = t }
        END { if (name != "") print name "\t" dir "\t" type }'
}

wait_for_ports() { # client, count, pid to watch -> 0 when the client has >= count ports
    local client=$1 count=$2 pid=$3 tries=0
    while [ "$tries" -lt $((PORT_TIMEOUT * 10)) ]; do
        [ "$(jack_ports_of "$client" | wc -l)" -ge "$count" ] && return 0
        alive "$pid" || return 1
        sleep 0.1
        tries=$((tries + 1))
    done
    return 1
}

# Peak and RMS of one channel of a recording: sets PEAK and RMS, false when sox fails.
channel_level() { # wav, channel (1-based)
    local stat maxa mina
    stat=$(sox "$1" -n remix "$2" stat 2>&1) || return 1
    maxa=$(printf '%s\n' "$stat" | awk -F: '/^Maximum amplitude/ { gsub(/ /, "", $2); print $2 }')
    mina=$(printf '%s\n' "$stat" | awk -F: '/^Minimum amplitude/ { gsub(/ /, "", $2); print $2 }')
    RMS=$(printf '%s\n' "$stat" | awk -F: '/^RMS +amplitude/ { gsub(/ /, "", $2); print $2 }')
    { [ -n "$maxa" ] && [ -n "$mina" ] && [ -n "$RMS" ]; } || return 1
    PEAK=$(awk -v a="$maxa" -v b="$mina" 'BEGIN { a = (a < 0 ? -a : a); b = (b < 0 ? -b : b); print (a > b ? a : b) }')
}

# A sound restored from state is rebuilt on the plug-in's background thread
# after jalv loads it, for a time no one can promise: short recordings are
# taken while the notes play until one has sound on every channel.
wait_for_restored_sound() { # jalv pid, ports...
    local jalv_pid=$1 t0=$SECONDS probes=0 ch quiet
    shift
    local probe="$TMP/probe.wav"
    while :; do
        rm -f "$probe"
        timeout $((PROBE_SECONDS + 15)) jack_rec -f "$probe" -d "$PROBE_SECONDS" -b 32 "$@" >"$TMP/probe_rec.log" 2>&1 ||
            fail "jack_rec failed or hung while waiting for the restored sound: $(tail -3 "$TMP/probe_rec.log" | tr '\n' ' ')"
        probes=$((probes + 1))
        alive "$jalv_pid" || fail "jalv died while the restored sound was rebuilt"
        quiet=0
        for ((ch = 1; ch <= $#; ch++)); do
            channel_level "$probe" "$ch" || fail "sox could not measure channel $ch of a probe recording"
            num_true "$RMS >= $SOUND_MIN_RMS" || quiet=$((quiet + 1))
        done
        [ "$quiet" -eq 0 ] && break
        [ $((SECONDS - t0)) -lt "$SOUND_WAIT_TIMEOUT" ] ||
            fail "no sound from the state in $STATE_DIR after ${SOUND_WAIT_TIMEOUT} s ($probes probes; last: $quiet of $# channels below RMS $SOUND_MIN_RMS)"
    done
    ok "restored sound plays after about $((SECONDS - t0)) s ($probes probe(s) of ${PROBE_SECONDS} s)"
}

# CPU time of every thread of a process: "tid<TAB>name<TAB>nanoseconds" lines.
thread_cpu() { # pid
    local t ns name
    for t in /proc/"$1"/task/*; do
        ns=$(awk '{ print $1 }' "$t/schedstat" 2>/dev/null) || continue
        name=$(cat "$t/comm" 2>/dev/null) || continue
        [ -n "$ns" ] && printf '%s\t%s\t%s\n' "${t##*/}" "$name" "$ns"
    done
}

# Logs the CPU seconds per second that process `pid` spent over CPU_SECONDS,
# in total and for its four busiest threads.
log_cpu() { # pid, label
    local pid=$1 label=$2
    thread_cpu "$pid" >"$TMP/cpu_before.tsv"
    sleep "$CPU_SECONDS"
    thread_cpu "$pid" >"$TMP/cpu_after.tsv"
    awk -F'\t' -v s="$CPU_SECONDS" -v label="$label" '
        FNR == NR { before[$1] = $3; next }
        { d = ($3 - ($1 in before ? before[$1] : 0)) / 1e9 / s; total += d; per[$2 " (" $1 ")"] = d }
        END {
            printf "  cpu  jalv process, %s: %.4f CPU s per s; busiest threads:", label, total
            n = 0
            while (n < 4) {
                best = ""; bv = -1
                for (k in per) if (per[k] > bv) { bv = per[k]; best = k }
                if (best == "") break
                printf " %s %.4f;", best, bv
                delete per[best]; n++
            }
            printf "\n"
        }' "$TMP/cpu_before.tsv" "$TMP/cpu_after.tsv"
}

# With a made sound playing: jalv's process CPU with no note (the notes
# disconnected, the release over) and with 8 held notes.
measure_cpu() { # jalv pid (as start_bg gave it), sequencer port, plug-in MIDI input
    local host=$1 seq_out=$2 midi_in=$3 pid
    pid=$(pgrep -P "$host" | head -n 1)
    [ -n "$pid" ] && [ -d "/proc/$pid" ] || { say "  cpu  jalv's process not found: CPU not measured"; return 0; }
    awk '/^VmRSS:/ { printf "  mem  jalv process holding the sound: %.0f MB resident\n", $2 / 1024 }' "/proc/$pid/status"
    timeout 5 jack_disconnect "$seq_out" "$midi_in" >>"$TMP/connect.log" 2>&1 ||
        { say "  cpu  could not disconnect the notes: CPU not measured"; return 0; }
    sleep 2 # past the release of the last notes
    log_cpu "$pid" "no note"

    # Eight keys held for the whole two-second loop: released on its last frame, struck again on the
    # next, so that they sound from the first loop start after the connection on.
    local held=(96000) k
    for k in 0 1 2 3 4 5 6 7; do held+=(0 $((48 + 3 * k)) 95999); done
    local held_client="sw${$}held"
    start_bg jack_midiseq "$TMP/midiseq_held.log" /dev/null jack_midiseq "$held_client" "${held[@]}"
    local held_pid=$LAST_PID held_out
    wait_for_ports "$held_client" 1 "$held_pid" || { say "  cpu  the held notes showed no port: not measured"; return 0; }
    held_out=$(jack_ports_of "$held_client" | awk -F'\t' '$2 == "output" { print $1; exit }')
    timeout 5 jack_connect "$held_out" "$midi_in" >>"$TMP/connect.log" 2>&1 ||
        { say "  cpu  could not connect the held notes: not measured"; stop_bg "$held_pid"; return 0; }
    sleep 2.5
    log_cpu "$pid" "8 held notes"
    timeout 5 jack_disconnect "$held_out" "$midi_in" >>"$TMP/connect.log" 2>&1
    stop_bg "$held_pid"
}

check_run() {
    say "3/3 jalv on JACK's dummy back end"
    # libjack keeps every client's socket in /dev/shm named after the client
    # and the user, whatever the server: the helper tools' fixed names
    # (jack_connect, lsp, jackrec) would clash between two runs at once.
    local lock
    lock="${TMPDIR:-/tmp}/sorrelwick-lv2-real-host-$(id -u).lock"
    exec {LOCK_FD}>>"$lock" || fail "cannot open lock file $lock"
    if ! flock -n "$LOCK_FD"; then
        say "  waiting (at most ${LOCK_TIMEOUT} s) for another run's JACK check to finish"
        flock -w "$LOCK_TIMEOUT" "$LOCK_FD" || fail "another run held $lock for ${LOCK_TIMEOUT} s"
    fi
    JACK_SERVER="swlv2_$$_${RANDOM}"
    export JACK_DEFAULT_SERVER="$JACK_SERVER"
    export JACK_NO_AUDIO_RESERVATION=1 # no D-Bus device reservation
    export JACK_NO_START_SERVER=1      # clients never start a server of their own
    # The plug-in gets an empty home: no settings or user files from this machine.
    mkdir -p "$TMP/home"

    start_bg jackd "$TMP/jackd.log" /dev/null jackd --no-realtime -n "$JACK_SERVER" -d dummy -r "$SAMPLE_RATE" -p "$PERIOD"
    local jackd_pid=$LAST_PID
    if ! timeout "$JACKD_START_TIMEOUT" jack_wait -w -t "$JACKD_START_TIMEOUT" >/dev/null 2>&1 || ! alive "$jackd_pid"; then
        fail "jackd (dummy, ${SAMPLE_RATE} Hz) did not come up within ${JACKD_START_TIMEOUT} s"
    fi
    ok "jackd running: server '$JACK_SERVER', dummy driver, $SAMPLE_RATE Hz, $PERIOD frames"

    # jalv reads commands from stdin: a fifo this script keeps open. stdbuf
    # makes its answers reach the log line by line instead of at exit.
    mkfifo "$TMP/jalv.in" || fail "mkfifo failed"
    exec {JALV_IN_FD}<>"$TMP/jalv.in"
    # Client names unique to this run all the same.
    local client="sw${$}host" seq_client="sw${$}seq" dump_client="sw${$}dump"
    start_bg jalv "$TMP/jalv.log" "$TMP/jalv.in" \
        env HOME="$TMP/home" XDG_CONFIG_HOME="$TMP/home/.config" XDG_DATA_HOME="$TMP/home/.local/share" \
        stdbuf -oL -eL jalv -x -n "$client" ${STATE_DIR:+-l "$STATE_DIR"} "$URI"
    local jalv_pid=$LAST_PID
    JALV_PID=$jalv_pid
    local t0=$SECONDS
    local tries=0
    until [ "$(jack_ports_of "$client" | wc -l)" -ge 1 ]; do
        alive "$jalv_pid" || fail "jalv exited while loading the plug-in"
        [ "$tries" -lt $((JALV_START_TIMEOUT * 10)) ] || fail "jalv showed no JACK ports within ${JALV_START_TIMEOUT} s"
        sleep 0.1
        tries=$((tries + 1))
    done
    sleep 0.3 # let jalv finish registering its ports
    jack_ports_of "$client" >"$TMP/jalv_ports.tsv"
    ok "jalv loaded the plug-in in about $((SECONDS - t0)) s; its JACK ports:"
    sed 's/^/         /' "$TMP/jalv_ports.tsv"

    local midi_in audio_out audio_in
    midi_in=$(awk -F'\t' '$2 == "input" && $3 ~ /midi/ { print $1 }' "$TMP/jalv_ports.tsv")
    awk -F'\t' '$2 == "output" && $3 ~ /audio/ { print $1 }' "$TMP/jalv_ports.tsv" >"$TMP/audio_out.txt"
    audio_out=$(wc -l <"$TMP/audio_out.txt")
    audio_in=$(awk -F'\t' '$2 == "input" && $3 ~ /audio/' "$TMP/jalv_ports.tsv" | wc -l)
    [ "$(printf '%s' "$midi_in" | grep -c .)" -eq 1 ] || fail "jalv made $(printf '%s' "$midi_in" | grep -c .) MIDI input ports, expected 1"
    [ "$audio_in" -eq 0 ] || fail "jalv made $audio_in audio input ports, expected none"
    [ "$audio_out" -eq "$EXPECTED_AUDIO_OUTPUTS" ] || fail "jalv made $audio_out audio output ports, expected $EXPECTED_AUDIO_OUTPUTS"
    ok "jalv: 1 MIDI input ($midi_in), $audio_out audio outputs, no audio input"

    # jalv's own list of the parameters it can set.
    [ -s "$TMP/ordered_ids.txt" ] || dsp_writable_ids >"$TMP/ordered_ids.txt"
    printf 'controls\n' >&"$JALV_IN_FD"
    tries=0
    while [ "$(grep -cE '^(> )*[A-Za-z_][A-Za-z0-9_]* = ' "$TMP/jalv.log")" -lt "$EXPECTED_PARAMETERS" ] &&
        [ "$tries" -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    sleep 0.2
    sed -nE 's/^(> )*([A-Za-z_][A-Za-z0-9_]*) = .*/\2/p' "$TMP/jalv.log" | sort -u >"$TMP/jalv_controls.txt"
    local n_controls
    n_controls=$(wc -l <"$TMP/jalv_controls.txt")
    [ "$n_controls" -eq "$EXPECTED_PARAMETERS" ] ||
        fail "jalv lists $n_controls settable controls, expected $EXPECTED_PARAMETERS"
    if [ -s "$TMP/ordered_ids.txt" ]; then
        local missing_ids
        missing_ids=$(awk 'FNR == NR { c[$0] = 1; next }
                           { found = ($0 in c); for (n in c) if (!found && substr(n, length(n) - length($0)) == "_" $0) found = 1
                             if (!found) print }' "$TMP/jalv_controls.txt" "$TMP/ordered_ids.txt" | head -5 | tr '\n' ' ')
        [ -z "$missing_ids" ] || fail "jalv does not offer these parameters: $missing_ids"
    fi
    ok "jalv offers $n_controls parameter controls, one per parameter id"

    # Notes: jack_midiseq loops them; jack_midi_dump confirms they flow.
    start_bg jack_midiseq "$TMP/midiseq.log" /dev/null jack_midiseq "$seq_client" "${MIDI_LOOP[@]}"
    local seq_pid=$LAST_PID
    start_bg jack_midi_dump "$TMP/mididump.log" /dev/null stdbuf -oL jack_midi_dump "$dump_client"
    local dump_pid=$LAST_PID
    wait_for_ports "$seq_client" 1 "$seq_pid" || fail "jack_midiseq showed no port"
    wait_for_ports "$dump_client" 1 "$dump_pid" || fail "jack_midi_dump showed no port"
    local seq_out dump_in
    seq_out=$(jack_ports_of "$seq_client" | awk -F'\t' '$2 == "output" { print $1; exit }')
    dump_in=$(jack_ports_of "$dump_client" | awk -F'\t' '$2 == "input" { print $1; exit }')
    timeout 5 jack_connect "$seq_out" "$midi_in" >>"$TMP/connect.log" 2>&1 || fail "jack_connect $seq_out $midi_in failed"
    timeout 5 jack_connect "$seq_out" "$dump_in" >>"$TMP/connect.log" 2>&1 || fail "jack_connect $seq_out $dump_in failed"
    timeout 5 jack_lsp -c 2>/dev/null | awk -v a="$seq_out" -v b="$midi_in" '$0 == a { on = 1; next } /^[^ \t]/ { on = 0 } on && $1 == b { f = 1 } END { exit !f }' ||
        fail "$seq_out is not connected to $midi_in"
    ok "jack_midiseq ($seq_out) -> $midi_in: C4 and E4 every second"

    # Record every audio output.
    local ports=()
    mapfile -t ports <"$TMP/audio_out.txt"
    [ -n "$STATE_DIR" ] && [ "$SOUND_MODE" = "sound" ] && wait_for_restored_sound "$jalv_pid" "${ports[@]}"
    local wav="$TMP/out.wav"
    local dump_before
    dump_before=$(grep -c 'note on' "$TMP/mididump.log")
    timeout $((RECORD_SECONDS + 15)) jack_rec -f "$wav" -d "$RECORD_SECONDS" -b 32 "${ports[@]}" >"$TMP/jack_rec.log" 2>&1 ||
        fail "jack_rec failed or hung: $(tail -3 "$TMP/jack_rec.log" | tr '\n' ' ')"
    local notes_during=$(($(grep -c 'note on' "$TMP/mididump.log") - dump_before))
    alive "$jalv_pid" || fail "jalv died while playing"
    alive "$jackd_pid" || fail "jackd died while playing"
    [ "$notes_during" -ge "$RECORD_SECONDS" ] ||
        fail "only $notes_during note-ons reached JACK while recording (expected at least $RECORD_SECONDS)"
    ok "recorded ${RECORD_SECONDS} s of ${ports[*]} while $notes_during note-ons were sent"

    # Measure the recording.
    [ -s "$wav" ] || fail "jack_rec wrote no file"
    local channels rate frames
    channels=$(sox --i -c "$wav" 2>/dev/null)
    rate=$(sox --i -r "$wav" 2>/dev/null)
    frames=$(sox --i -s "$wav" 2>/dev/null)
    [ "$channels" = "$EXPECTED_AUDIO_OUTPUTS" ] || fail "recording has '$channels' channels, expected $EXPECTED_AUDIO_OUTPUTS"
    [ "$rate" = "$SAMPLE_RATE" ] || fail "recording sample rate is '$rate', expected $SAMPLE_RATE"
    num_true "$frames >= $(((RECORD_SECONDS * SAMPLE_RATE * 9) / 10)) && $frames <= $(((RECORD_SECONDS + 1) * SAMPLE_RATE))" ||
        fail "recording holds $frames frames, expected about $((RECORD_SECONDS * SAMPLE_RATE))"
    ok "recording: $channels channels, $rate Hz, $frames frames"

    local ch peak rms
    for ((ch = 1; ch <= channels; ch++)); do
        channel_level "$wav" "$ch" || fail "could not read sox stat for channel $ch: $(sox "$wav" -n remix "$ch" stat 2>&1 | head -3 | tr '\n' ' ')"
        peak=$PEAK
        rms=$RMS
        if [ "$SOUND_MODE" = "silent" ]; then
            num_true "$peak <= $SILENCE_MAX_AMPLITUDE" ||
                fail "channel $ch is not silent: peak $peak > $SILENCE_MAX_AMPLITUDE (a fresh plug-in has no sound to play)"
            ok "channel $ch silent as expected: peak $peak, RMS $rms"
        else
            num_true "$rms >= $SOUND_MIN_RMS" || fail "channel $ch has no sound: RMS $rms < $SOUND_MIN_RMS (peak $peak)"
            ok "channel $ch has sound: RMS $rms, peak $peak"
        fi
    done

    [ "$SOUND_MODE" = "sound" ] && [ "$CPU_SECONDS" -gt 0 ] && measure_cpu "$jalv_pid" "$seq_out" "$midi_in"

    # Stop the plug-in host by closing its input, as a user ending jalv would:
    # end of input is jalv's own quit, and jackd (stopped last by cleanup)
    # still runs while jalv deactivates its client. A clean exit means the
    # plug-in shut down without a crash.
    exec {JALV_IN_FD}>&-
    JALV_IN_FD=""
    tries=0
    while alive "$jalv_pid" && [ "$tries" -lt $((STOP_TIMEOUT * 10)) ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    alive "$jalv_pid" && fail "jalv did not exit within ${STOP_TIMEOUT} s of end of input"
    stop_bg "$jalv_pid"
    [ "$STOP_STATUS" -eq 0 ] || fail "jalv exited with status $STOP_STATUS when stopped (crash on shutdown?)"
    ok "jalv stopped cleanly"
}

step_wanted info && check_info
step_wanted validate && check_validate
step_wanted run && check_run

say "PASS ($SECONDS s)"
