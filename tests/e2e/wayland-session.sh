# Sourced by the tests that run the built application in a Wayland session: a private sound server
# and a headless compositor (scripts/fixture/wayland-session) with Xwayland for Nelvo's windows, a
# temporary home, and helpers to start, stop and watch Nelvo, to press keys through the seat's own
# keyboard and to start the GTK target window after Nelvo.
# Expects $app (the nelvo binary), $compositor, and WAYLAND_KEY in the environment for sway; sets
# $run (the private folder) and $session (the session's folder, its XDG_RUNTIME_DIR).
here=${here:-$(cd "$(dirname "$0")/../.." && pwd)}
run=$(mktemp -d)
chmod o+x "$run"  # a compositor that refuses root runs as nobody, in a folder below this one
session="$run/session"
fixture="$here/scripts/fixture/wayland-session"
fail() {
    echo "$(basename "$0") ($compositor): $*" >&2
    echo "--- nelvo log" >&2
    cat "$run/nelvo.log" >&2 || true
    exit 1
}
cleanup() {
    [ -f "$run/nelvo.pid" ] && kill "$(cat "$run/nelvo.pid")" 2>/dev/null || true
    "$here/scripts/fixture/sound-server" stop "$run/sound" >/dev/null 2>&1 || true
    "$fixture" stop "$session" >/dev/null 2>&1 || true
    rm -rf "$run"
}
trap cleanup EXIT

"$here/scripts/fixture/sound-server" start "$run/sound"
TARGET_WINDOW=no "$fixture" start "$session" "$compositor" || fail "the $compositor session did not start"
# shellcheck disable=SC1091
. "$session/session.env"
export HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share"
export XDG_CACHE_HOME="$run/home/.cache" XDG_RUNTIME_DIR="$session"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$session/bus" PULSE_SERVER="unix:$run/sound/pulse/native"
export QT_QUICK_BACKEND=software
# Nelvo's own windows on the accessibility bus from the start, so a test can press the pill's buttons.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
mkdir -p "$XDG_CONFIG_HOME/nelvo" "$XDG_DATA_HOME/nelvo"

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
# Waits up to $1 tenths of a second for Nelvo to be ready; then the settings window it opens on a
# desktop without a tray is closed again by the user's going back to the target, when there is one.
ready_nelvo() {
    wait_for 'grep -q "controller: ready=true" "$run/nelvo.log"' "$1" || return 1
    [ -f "$session/target.pid" ] || return 0
    if wait_for 'grep -q "no tray on this desktop" "$run/nelvo.log"' 50; then sleep 1; fi
    target "focus entry"
}
stop_nelvo() {
    kill "$(cat "$run/nelvo.pid")" 2>/dev/null || true
    wait "$(cat "$run/nelvo.pid")" 2>/dev/null || true
    rm -f "$run/nelvo.pid"
}
# The GTK target window, started now (after Nelvo), with its entry focused.
start_target() { "$fixture" target "$session" || fail "the target window did not start"; }
# Tells the GTK target what to do and waits until it has.
target() {
    command_sent=$1
    rm -f "$session/done.txt"
    printf '%s' "$command_sent" >"$session/command"
    wait_for '[ "$(cat "$session/done.txt" 2>/dev/null)" = "$command_sent" ]' 30 ||
        fail "target: $command_sent"
    sleep 0.3
}
field() { cat "$session/$1.txt" 2>/dev/null || true; }
# One key through the seat's keyboard, as the user's keyboard sends it: down|up|tap X-KEYCODE.
key() { "$fixture" key "$session" "$1" "$2" || fail "key $1 $2 did not reach the compositor"; }
# Synthesised English speech as raw 16 kHz float samples for the pipe microphone.
speech() {
    espeak-ng -v en-us -s 150 -w "$run/speech.wav" "$1"
    sox -R "$run/speech.wav" -t raw -r 16000 -e float -b 32 -c 1 "$2"
}
