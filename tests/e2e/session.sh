# Sourced by the tests that run the built application: a private sound server and X desktop with
# the GTK target window, a temporary home, and helpers to start, stop and watch Nelvo.
# Expects $app (the nelvo binary), and $here (the source tree) when the caller is not two folders
# below it; sets $run (the private folder).
here=${here:-$(cd "$(dirname "$0")/../.." && pwd)}
run=$(mktemp -d)
fail() {
    echo "$(basename "$0"): $*" >&2
    echo "--- nelvo log" >&2
    cat "$run/nelvo.log" >&2 || true
    exit 1
}
cleanup() {
    [ -f "$run/nelvo.pid" ] && kill "$(cat "$run/nelvo.pid")" 2>/dev/null || true
    for p in "$run"/tray-*.pid; do [ -f "$p" ] && kill "$(cat "$p")" 2>/dev/null; done || true
    "$here/scripts/fixture/sound-server" stop "$run/sound" >/dev/null 2>&1 || true
    "$here/scripts/fixture/desktop" stop "$run/desktop" >/dev/null 2>&1 || true
    rm -rf "$run"
}
trap cleanup EXIT

# The first display number that no X server holds.
number=70
while [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
display=":$number"
"$here/scripts/fixture/sound-server" start "$run/sound"
"$here/scripts/fixture/desktop" start "$run/desktop" "$display"
export HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share"
export XDG_CACHE_HOME="$run/home/.cache" XDG_RUNTIME_DIR="$run/desktop" DISPLAY="$display"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$run/desktop/bus" PULSE_SERVER="unix:$run/sound/pulse/native"
export QT_QUICK_BACKEND=software
# Nelvo's own windows on the accessibility bus from the start, so a test can press the pill's buttons.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
mkdir -p "$XDG_CONFIG_HOME/nelvo"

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
    "$app" "$@" >"$run/nelvo.log" 2>&1 &
    echo $! >"$run/nelvo.pid"
}
# Waits up to $1 tenths of a second for Nelvo to be ready. On this desktop, which has no tray,
# Nelvo then opens its settings window, as it does at a login with no tray: the user goes back to
# the target window, and so does the test.
ready_nelvo() {
    wait_for 'grep -q "controller: ready=true" "$run/nelvo.log"' "$1" || return 1
    [ -f "$run/desktop/target.pid" ] || return 0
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
windows() { xwininfo -root -tree 2>/dev/null; }
# Tells the GTK target what to do and waits until it has.
target() {
    command_sent=$1
    rm -f "$run/desktop/done.txt"
    printf '%s' "$command_sent" >"$run/desktop/command"
    wait_for '[ "$(cat "$run/desktop/done.txt" 2>/dev/null)" = "$command_sent" ]' 30 ||
        fail "target: $command_sent"
    sleep 0.3
}
# Synthesised English speech as raw 16 kHz float samples for the pipe microphone.
speech() {
    espeak-ng -v en-us -s 150 -w "$run/speech.wav" "$1"
    sox -R "$run/speech.wav" -t raw -r 16000 -e float -b 32 -c 1 "$2"
}
