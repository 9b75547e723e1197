# shellcheck shell=sh
# Sourced by session.sh and wayland-session.sh: what every test of the built application needs,
# whatever desktop it runs on. Expects $app (the nelvo binary), $run (the private folder) and
# $session (the desktop's runtime folder, where the GTK target window takes its commands);
# $compositor, when set, is named in failures.

fail() {
    echo "$(basename "$0")${compositor:+ ($compositor)}: $*" >&2
    echo "--- nelvo log" >&2
    cat "$run/nelvo.log" >&2 || true
    exit 1
}
# A temporary home, the desktop's runtime folder $1 with its session bus, and the private sound
# server.
use_home() {
    export HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share"
    export XDG_CACHE_HOME="$run/home/.cache" XDG_RUNTIME_DIR="$1"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$1/bus" PULSE_SERVER="unix:$run/sound/pulse/native"
    export QT_QUICK_BACKEND=software
    # The speech model Nelvo fetches at start comes from a port nobody listens on: nothing leaves
    # the machine, and the failed fetch is what a machine without a network sees.
    export NELVO_MODEL_BASE_URL=http://127.0.0.1:9/
    # "Check for Updates…" would ask a port nobody listens on, too.
    export NELVO_UPDATE_FEED=http://127.0.0.1:9/feed.json
    # Nelvo's own windows on the accessibility bus from the start, so a test can press the pill's buttons.
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    mkdir -p "$XDG_CONFIG_HOME/nelvo"
}

# Waits up to $2 tenths of a second for the shell condition $1.
wait_for() {
    i=0
    until eval "$1"; do
        i=$((i + 1))
        [ $i -gt "$2" ] && return 1
        sleep 0.1
    done
}
start_nelvo() {
    # Emptied here, not by the background job's own redirection, which may come only after the
    # caller's first look at the log: it would find the last Nelvo's lines there.
    : >"$run/nelvo.log"
    "$app" "$@" >>"$run/nelvo.log" 2>&1 &
    echo $! >"$run/nelvo.pid"
}
# Waits up to $1 tenths of a second for Nelvo to be ready. On a desktop without a tray Nelvo then
# opens its settings window, as it does at a login with no tray: the user goes back to the target
# window, when there is one, and so does the test.
ready_nelvo() {
    wait_for 'grep -q "controller: ready=true" "$run/nelvo.log"' "$1" || return 1
    [ -f "$session/target.pid" ] || return 0
    if wait_for 'grep -q "no tray on this desktop" "$run/nelvo.log"' 50; then
        sleep 1  # the window mapped and focused by the window manager
    fi
    target "focus entry"
}
stop_nelvo() {
    kill "$(cat "$run/nelvo.pid")" 2>/dev/null || true
    wait "$(cat "$run/nelvo.pid")" 2>/dev/null || true
    rm -f "$run/nelvo.pid"
}
# Tells the GTK target what to do and waits until it has.
target() {
    command_sent=$1
    rm -f "$session/done.txt"
    printf '%s' "$command_sent" >"$session/command"
    wait_for '[ "$(cat "$session/done.txt" 2>/dev/null)" = "$command_sent" ]' 30 ||
        fail "target: $command_sent"
    sleep 0.3
}
# Synthesised English speech as raw 16 kHz float samples for the pipe microphone.
speech() {
    espeak-ng -v en-us -s 150 -w "$run/speech.wav" "$1"
    sox -R "$run/speech.wav" -t raw -r 16000 -e float -b 32 -c 1 "$2"
}
# A person's recording from Debian's PocketSphinx test data, as raw audio for the microphone:
#   recording NAME FILE    NAME: goforward.raw ("go forward ten meters"), or one of the LibriVox
#                          clips, librivox/*.wav (librivox/transcription says what is said)
# For the cases that need particular words recognised: PocketSphinx hears these much the same
# from one run to the next, where it hears espeak-ng's voice differently as the buffers fall on
# its frames (most of all Debian 13's espeak-ng 1.52).
recording() {
    set -- "/usr/share/pocketsphinx/test/data/$1" "$2"
    case "$1" in
    *.raw) sox -t raw -r 16000 -e signed-integer -b 16 -c 1 -L "$1" -t raw -e float -b 32 "$2" ;;
    *) sox "$1" -t raw -r 16000 -e float -b 32 -c 1 "$2" ;;
    esac
}

# The history and the log of the dictations.
rightAlt=108
last() { sqlite3 "$XDG_DATA_HOME/nelvo/nelvo.sqlite" "SELECT $1 FROM dictation ORDER BY id DESC LIMIT 1"; }
rows() { sqlite3 "$XDG_DATA_HOME/nelvo/nelvo.sqlite" "SELECT count(*) FROM dictation"; }
delivered_count() { grep -c "controller: delivered via\|controller: canceled —" "$run/nelvo.log" || true; }
# Starts a dictation with the test's `begin` while the speech in $1 plays into the microphone,
# ends it with its `end` $pipe_tail seconds after the sound server has read the last of it from
# the pipe, and waits for the dictation to be settled.
pipe_tail=0.3
# Waits until the sound server has read all the microphone's pipe holds (up to a second of audio
# after the writer is done, read late on a busy machine) and the recording has had it: the
# fixture's microphone, or the one fed through the pipe $1.
mic_drained() {
    mic_pipe=${1:-$run/sound/mic.fifo}
    wait_for '"$here/tests/tools/fifo-drained.py" "$mic_pipe"' 100 ||
        fail "the microphone's pipe was not read to its end"
}
dictate() {
    before=$(delivered_count)
    begin
    sleep 0.3
    # Nobody reads the pipe unless a dictation records: a trigger that went unseen shows here.
    timeout 30 cat "$1" >"$run/sound/mic.fifo" || fail "the microphone was not read: no dictation started"
    mic_drained
    sleep "$pipe_tail"
    end
    wait_for '[ "$(delivered_count)" -gt "$before" ]' 150 || fail "dictation not settled"
}
