#!/bin/sh
# Dictation latency through the running application, on a private desktop and sound server: N
# dictations of a 5-second synthesised utterance into the GTK target, started after Nelvo as on a
# login, with another accessible application frozen (stopped) beside it; each timed from the key's
# release to the text in the target's field (its first characters, and all of it: seen in the file
# the target writes on every change) and to the stored history row, with the application's own
# stage timings (release → final recognition, corrections, clean-up, delivery; its `--debug`
# lines); then its idle CPU and resident memory. Once with PocketSphinx (no model) and once with
# whisper on a random model of the real base shape (the real speed). Also the time from the press
# to the first buffer of audio. With `sway`, the same in a headless sway session: the windows are
# native Wayland clients, the trigger comes through sway's bindings, the text through its virtual
# keyboard.
#   bench/latency.sh BUILD_DIR [N] [x11|sway]
set -eu
build=$(cd "$1" && pwd)
n=${2:-10}
app="$build/app/nelvo"
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${3:-x11}" = sway ]; then
    compositor=sway
    WAYLAND_KEY="$build/tests/nelvo_wayland_key"
    export WAYLAND_KEY
    # shellcheck source=../tests/e2e/wayland-session.sh
    . "$here/tests/e2e/wayland-session.sh"
    desktop=$session
    GDK_BACKEND=wayland
    export GDK_BACKEND
    trigger() { key "$1" 108; }
else
    # The desktop starts empty: the target comes after Nelvo.
    TARGET_WINDOW=no
    export TARGET_WINDOW
    # shellcheck source=../tests/e2e/session.sh
    . "$here/tests/e2e/session.sh"
    desktop="$run/desktop"
    trigger() { "$build/tests/nelvo_xtest_key" "$1" 108; }
fi

# A GTK target window in DIR (tests/platform/target.py), once it is up.
start_window() {
    mkdir -p "$1"
    /usr/bin/python3 "$here/tests/platform/target.py" "$1" >"$1/target.log" 2>&1 &
    echo $! >"$1/target.pid"
    wait_for "[ -f '$1/ready.txt' ]" 100 || fail "the window in $1 did not start"
}
stop_window() {
    kill -CONT "$(cat "$1/target.pid")" 2>/dev/null || true
    kill "$(cat "$1/target.pid")" 2>/dev/null || true
    rm -f "$1/ready.txt"
}

now() { date +%s%N; }
# Median and 95th percentile of the numbers on standard input.
stats() {
    sort -n | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "no samples"; exit }
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        p = v[int(0.95 * NR + 0.999)]
        printf "median %.3f s, p95 %.3f s (%d runs)\n", m, p, NR }'
}
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
field_size() { { wc -c <"$desktop/entry.txt"; } 2>/dev/null || echo 0; }

speech "so we met the whole team on monday and agreed to ship the release on friday after lunch" \
    "$run/utterance.raw"
# The same without the quiet after the last word, for a release as it ends.
raw="-t raw -r 16000 -e float -b 32 -c 1"
# shellcheck disable=SC2086
sox $raw "$run/utterance.raw" $raw "$run/clipped.raw" reverse silence 1 0.01 0.1% reverse
# The clean-up stays on, as it ships; no language model is installed, so it is the text rules.
printf '{"trigger":"rightOption","hasOnboarded":true}' \
    >"$XDG_CONFIG_HOME/nelvo/preferences.json"

# measure NAME UTTERANCE HOLD: HOLD is how long the key stays down after the last of the utterance
# went into the microphone's pipe, which still holds about a second of it then.
measure() {
    name=$1
    utterance=$2
    hold=$3
    rm -f "$XDG_DATA_HOME/nelvo/nelvo.sqlite"
    start_nelvo --debug
    pid=$(cat "$run/nelvo.pid")
    wait_for 'grep -q "controller: ready=true" "$run/nelvo.log"' 300 || fail "$name: not ready"
    # After Nelvo: an application that then stops answering, and the target, which has the focus.
    start_window "$run/frozen"
    kill -STOP "$(cat "$run/frozen/target.pid")"
    rm -f "$desktop/entry.txt"
    start_window "$desktop"
    sleep 2
    # Idle: CPU over 10 s, and resident memory.
    hz=$(getconf CLK_TCK)
    t0=$(ticks "$pid")
    sleep 10
    t1=$(ticks "$pid")
    idle_cpu=$(awk -v a="$t0" -v b="$t1" -v hz="$hz" 'BEGIN { printf "%.2f", (b - a) / hz / 10 * 100 }')
    rss=$(awk '/VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status")

    : >"$run/field.txt"
    : >"$run/whole.txt"
    i=0
    while [ $i -lt "$n" ]; do
        before=$(field_size)
        trigger down
        sleep 0.2
        cat "$utterance" >"$run/sound/mic.fifo"
        sleep "$hold"
        trigger up
        released=$(now)
        j=0
        while [ "$(field_size)" = "$before" ]; do
            j=$((j + 1))
            [ $j -gt 3000 ] && fail "$name: no text after the release"
            sleep 0.002
        done
        landed=$(now)
        echo "$(((landed - released) / 1000))" | awk '{ printf "%.6f\n", $1 / 1e6 }' >>"$run/field.txt"
        sleep 1.5  # let the pill hide and the field watch settle
        # The target writes its file on every change: the last write is when the whole text was in.
        whole=$(stat -c %.9Y "$desktop/entry.txt" | tr -d .)
        echo "$(((whole - released) / 1000))" | awk '{ printf "%.6f\n", $1 / 1e6 }' >>"$run/whole.txt"
        i=$((i + 1))
    done
    stop_nelvo
    stop_window "$desktop"
    stop_window "$run/frozen"
    echo "$name:"
    for stage in recognition "final pass" corrections clean-up delivery; do
        label=$stage
        [ "$stage" = recognition ] && label="release → final recognition"
        [ "$stage" = "final pass" ] && label="  of which the final pass"
        printf '  %-29s %s\n' "$label:" "$(sed -n "s/.*timing: $stage \([0-9.]*\)s/\1/p" \
            "$run/nelvo.log" | stats)"
    done
    echo "  press → first buffer:        $(sed -n 's/.*timing: first buffer \([0-9.]*\)s/\1/p' \
        "$run/nelvo.log" | stats)"
    echo "  release → text in the field: $(stats <"$run/field.txt")"
    echo "  release → all of it there:   $(stats <"$run/whole.txt")"
    echo "  release → history row:       $(sqlite3 "$XDG_DATA_HOME/nelvo/nelvo.sqlite" \
        "SELECT latencySeconds FROM dictation" | stats)"
    echo "  idle CPU $idle_cpu % of one core, resident memory $rss MB"
}

measure "PocketSphinx (English, no model), released after the last word" "$run/utterance.raw" 1.2
measure "PocketSphinx, released as the last word ends" "$run/clipped.raw" 1.0
mkdir -p "$XDG_DATA_HOME/nelvo/models"
"$build/tests/nelvo_make_whisper_model" "$XDG_DATA_HOME/nelvo/models/ggml-base.bin" base
measure "whisper, random weights of the base shape" "$run/utterance.raw" 1.2
