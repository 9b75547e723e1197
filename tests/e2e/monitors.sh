#!/bin/sh
# The pill on the monitor the user works on: the built Nelvo in a headless sway session with two
# monitors side by side (HEADLESS-1 1280×720 at 0,0, the primary; HEADLESS-2 1024×768 to its
# right), its windows on Xwayland, which shows both to X clients as RandR outputs. The GTK target
# window, started after Nelvo, is focused on the first monitor, then moved to the second and
# focused there: each time the pill, shown while the trigger is held, sits at the bottom centre of
# the target's monitor, and the dictation reaches the target.
#   monitors.sh NELVO
set -eu
compositor=sway
app=$1
export SWAY_OUTPUTS=2
# shellcheck source=wayland-session.sh
. "$(dirname "$0")/wayland-session.sh"

rightAlt=108
begin() { key down $rightAlt; }
end() { key up $rightAlt; }
# The shown pill's frame as "X Y WIDTH HEIGHT" on the desktop.
pill_frame() {
    xwininfo -id "$(pill_window)" | awk '
        /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'
}

speech "the meeting is at four" "$run/short.raw"
printf '{"trigger":"rightOption","hasOnboarded":true,"hudPlacement":"bottomCenter"}' \
    >"$XDG_CONFIG_HOME/nelvo/preferences.json"
[ "$(swaymsg -t get_outputs | /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')" = 2 ] ||
    fail "sway has not two outputs"
start_nelvo --debug
ready_nelvo 300 || fail "not ready"
start_target

# Holds the trigger, checks that the pill is shown on the monitor LEFT…RIGHT (its bottom BOTTOM),
# speaks, lets go and waits until the text is in the entry.
#   on_monitor NAME LEFT RIGHT BOTTOM
on_monitor() {
    before=$(delivered_count)
    target "clear entry"
    begin
    sleep 0.3
    timeout 30 cat "$run/short.raw" >"$run/sound/mic.fifo" &
    speaking=$!
    wait_for '[ -n "$(pill_window)" ]' 50 || fail "$1: the pill was never shown"
    # The pill moves once the look-up of the focused window is in: give it that moment.
    sleep 0.5
    set -- "$@" $(pill_frame)
    name=$1 left=$2 right=$3 bottom=$4 x=$5 y=$6 w=$7 h=$8
    middle=$((x + w / 2))
    [ "$middle" -ge "$left" ] && [ "$middle" -lt "$right" ] ||
        fail "$name: the pill is at $x,$y (${w}×$h), not on the monitor from $left to $right"
    # Bottom centre: 34 above the monitor's bottom edge, in the middle of it.
    [ $((y + h)) -eq $((bottom - 34)) ] || fail "$name: the pill's bottom is at $((y + h)), not $((bottom - 34))"
    [ $((middle - (left + right) / 2)) -le 1 ] && [ $(((left + right) / 2 - middle)) -le 1 ] ||
        fail "$name: the pill's middle is at $middle, not $(((left + right) / 2))"
    wait $speaking || fail "$name: the microphone was not read"
    mic_drained
    sleep "$pipe_tail"
    end
    wait_for '[ "$(delivered_count)" -gt "$before" ]' 150 || fail "$name: dictation not settled"
    [ "$(last injectionMethod)" = keystroke ] || fail "$name: delivered by \"$(last injectionMethod)\""
    wait_for '[ -n "$(field entry)" ] && [ "$(field entry)" = "$(last cleanedText)" ]' 30 ||
        fail "$name: the entry holds \"$(field entry)\", the row says \"$(last cleanedText)\""
    echo "monitors: $name: the pill at $x,$y (${w}×$h); the entry holds \"$(field entry)\""
}

set -- $(sway_focused)
[ "$5" = nelvo-target ] && [ "$1" -lt 1280 ] || fail "the target is not in front on the first monitor: $*"
on_monitor "first monitor" 0 1280 720

swaymsg '[app_id="nelvo-target"] move container to output HEADLESS-2' >/dev/null
swaymsg '[app_id="nelvo-target"] focus' >/dev/null
wait_for 'set -- $(sway_focused); [ "$5" = nelvo-target ] && [ "$1" -ge 1280 ]' 50 ||
    fail "the target did not move to the second monitor: $(sway_focused)"
target "focus entry"
on_monitor "second monitor" 1280 2304 768

# And back: the pill follows the focus, not the last place it was shown.
swaymsg '[app_id="nelvo-target"] move container to output HEADLESS-1' >/dev/null
swaymsg '[app_id="nelvo-target"] focus' >/dev/null
wait_for 'set -- $(sway_focused); [ "$5" = nelvo-target ] && [ "$1" -lt 1280 ]' 50 ||
    fail "the target did not move back to the first monitor: $(sway_focused)"
target "focus entry"
on_monitor "first monitor again" 0 1280 720
stop_nelvo
