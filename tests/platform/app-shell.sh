#!/bin/sh
# The built application on a private desktop and sound server: first launch opens onboarding; a
# later launch reads and clicks its tray menu over D-Bus and dictates into a GTK window without
# taking its focus (the pill listening, with an outcome and hands-free is screenshotted as an
# artefact); a second launch hands over to the running one and exits, and its settings window is
# worked over AT-SPI (each pane in both appearances screenshotted, the fix sheet from the menu).
#   app-shell.sh NELVO XTEST_KEY ARTIFACTS
set -eu
app=$1
key=$2
artifacts=$3
mkdir -p "$artifacts"
# shellcheck source=../e2e/session.sh
. "$(dirname "$0")/../e2e/session.sh"

# 1. First launch: onboarding after preparation.
start_nelvo
wait_for 'windows | grep -q "\"Welcome to Nelvo\""' 150 || fail "no onboarding window"
grep -q "first run — showing onboarding" "$run/nelvo.log" || fail "no first-run line"
grep -q "Nelvo launched — build " "$run/nelvo.log" || fail "no launch line"
import -window root "$artifacts/onboarding.png"
stop_nelvo

# 2. A desktop without a tray: a later launch shows the settings window, which offers the tray
# menu's status line and commands; its Quit Nelvo quits. Launched again, a tray that appears on
# the desktop gets the tray item, and the window's copy of the menu goes.
settings() { /usr/bin/python3 "$here/tests/platform/settings.py" "$@"; }
settings_window() { windows | grep -q '"Nelvo": ("nelvo" "Nelvo")  780x560'; }
exited() {
    state=$(ps -o stat= -p "$(cat "$run/nelvo.pid")" 2>/dev/null || true)
    [ -z "$state" ] || [ "${state#Z}" != "$state" ]
}
printf '{"trigger":"rightOption","hasOnboarded":true}' >"$XDG_CONFIG_HOME/nelvo/preferences.json"
start_nelvo
wait_for 'settings_window' 150 || fail "no settings window on a desktop without a tray"
grep -q "no tray on this desktop — showing settings" "$run/nelvo.log" || fail "no tray-less line"
wait_for 'settings has "Hold Right Alt to dictate"' 200 || fail "the window has no status line"
for entry in "Copy Last Dictation" "Fix Last Dictation…" "Check for Updates…" "Quit Nelvo" \
    "For Nelvo's icon in the panel, add a system tray that shows StatusNotifier items to it."; do
    settings has "$entry" || { settings dump >&2; fail "the window has no \"$entry\""; }
done
import -window root "$artifacts/settings-without-tray.png"
settings press "Quit Nelvo" || fail "the window's Quit Nelvo could not be pressed"
wait_for 'exited' 50 || fail "Quit Nelvo in the window did not quit"
rm -f "$run/nelvo.pid"
start_nelvo
wait_for 'settings has "Quit Nelvo"' 200 || fail "no menu in the window on the second start"
# With Right Alt as the trigger, and a tray host appearing on the desktop: the tray item
# registers. Then the menu before any dictation; hold the key, speak, let go; then the menu
# copies what was said.
status-notifier-watcher >"$run/tray-watcher.log" 2>&1 &
echo $! >"$run/tray-watcher.pid"
sleep 0.5
gtk-sni-tray-standalone --top --end -s 28 >"$run/tray-host.log" 2>&1 &
echo $! >"$run/tray-host.pid"
wait_for 'grep -q "controller: ready=true" "$run/nelvo.log"' 200 || fail "not ready"
menu() { /usr/bin/python3 "$here/tests/platform/traymenu.py" "$@"; }
wait_for 'menu list >/dev/null 2>&1' 50 || fail "no tray item once a tray appeared"
wait_for '! settings has "Quit Nelvo"' 50 || fail "the window kept the menu with a tray on the desktop"
stop_nelvo
# With the tray there from the start, no window opens.
start_nelvo
wait_for 'grep -q "controller: ready=true" "$run/nelvo.log"' 200 || fail "not ready"
wait_for 'grep -q "tray: a StatusNotifier host is on the desktop" "$run/nelvo.log"' 50 ||
    fail "the tray host was not seen"
! settings_window || fail "a settings window opened with a tray on the desktop"
wait_for 'menu list >"$run/menu.txt" 2>/dev/null' 50 || fail "no tray menu over D-Bus"
expected_menu=$(printf '%s\n' "disabled	Hold Right Alt to dictate" "disabled	Copy Last Dictation" \
    "disabled	Fix Last Dictation…" "enabled	Open Nelvo…" "enabled	Check for Updates…" \
    "enabled	Quit Nelvo")
[ "$(cut -f2- "$run/menu.txt")" = "$expected_menu" ] || fail "menu before any dictation: $(cat "$run/menu.txt")"
target=$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')
speech "the meeting is at four tomorrow" "$run/speech.raw"
"$key" down 108
wait_for 'windows | grep -q "\"Nelvo\": (\"nelvo\""' 50 || fail "no pill while listening"
cat "$run/speech.raw" >"$run/sound/mic.fifo"
import -window root "$artifacts/pill-listening.png"
mic_drained
sleep "$pipe_tail"
"$key" up 108
wait_for 'grep -q "controller: delivered via" "$run/nelvo.log"' 150 || fail "nothing delivered"
wait_for '[ -s "$run/desktop/entry.txt" ]' 50 || fail "the GTK entry stayed empty"
after=$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')
[ "$after" = "$target" ] || fail "the focus moved from $target to $after"
import -window root "$artifacts/pill-outcome.png"
menu list | grep -q "enabled	Copy Last Dictation" || fail "Copy Last Dictation stayed disabled"
printf 'something else' | xclip -selection clipboard
menu click "Copy Last Dictation"
wait_for '[ -n "$(xclip -o -selection clipboard 2>/dev/null | grep -v "something else")" ]' 30 ||
    fail "the clipboard did not receive the last dictation"
copied=$(xclip -o -selection clipboard)
grep -qF "$copied" "$run/desktop/entry.txt" || fail "copied \"$copied\", typed \"$(cat "$run/desktop/entry.txt")\""
grep -q "controller: last dictation copied to clipboard" "$run/nelvo.log" || fail "no copy line"
sqlite3_rows=$(ls "$XDG_DATA_HOME/nelvo/nelvo.sqlite" 2>/dev/null || true)
[ -n "$sqlite3_rows" ] || fail "no history store"

# Hands-free, latched by a double tap: the badges are on the pill. A tap ends it.
"$key" tap 108
sleep 0.05
"$key" tap 108
wait_for 'grep -q "hands-free: latched" "$run/nelvo.log"' 30 || fail "hands-free did not latch"
sleep 1
import -window root "$artifacts/pill-hands-free.png"
"$key" tap 108
wait_for 'grep -q "hands-free: stopped" "$run/nelvo.log"' 30 || fail "hands-free did not stop"

# 3. A second launch shows the running one's settings window and exits.
"$app" >"$run/second.log" 2>&1 || fail "the second launch failed"
wait_for 'windows | grep -q "\"Nelvo\": (\"nelvo\" \"Nelvo\")  780x560"' 50 ||
    fail "no settings window after the second launch"
sleep 0.5
import -window root "$artifacts/settings.png"
# Closed, the window gives its scene back; asked for again, it is built anew and works.
shown=$(windows | grep '"Nelvo": ("nelvo" "Nelvo")  780x560' | awk '{ print $1 }')
wmctrl -i -c "$shown" || fail "the settings window could not be closed"
wait_for 'grep -q "settings window closed — its scene is released" "$run/nelvo.log"' 50 ||
    fail "the closed settings window kept its scene"
"$app" >"$run/second.log" 2>&1 || fail "the third launch failed"
wait_for 'windows | grep -q "\"Nelvo\": (\"nelvo\" \"Nelvo\")  780x560"' 50 ||
    fail "no settings window after it was closed and asked for again"
sleep 0.5

# 4. The settings window as assistive technology works it: every pane in both appearances,
# screenshotted on this desktop; then "Fix Last Dictation…" opens History with the fix sheet.
header() {
    case $1 in
    General) echo "The key you hold, and what Nelvo does with what you said." ;;
    Placement) echo "Where Nelvo appears while you dictate. It is not on screen the rest of the time." ;;
    Languages) echo "Every language you pick listens to the same audio. The most confident result wins." ;;
    Vocabulary) echo "Words Nelvo should expect, and mistakes it should stop making." ;;
    Stats) echo "How much you have said, and what it would have cost to type." ;;
    History) echo "Everything you have dictated. Nothing here has left this computer." ;;
    esac
}
window=$(windows | grep '"Nelvo": ("nelvo" "Nelvo")  780x560' | awk '{ print $1 }')
# The accessibility bus may still hold a control of a pane just replaced: press until it shows.
show_pane() { settings press "$1" && settings has "$(header "$1")"; }
for appearance in Light Dark; do
    wait_for 'show_pane General' 50 || fail "the General pane did not show"
    stored=$(echo "$appearance" | tr '[:upper:]' '[:lower:]')
    wait_for 'settings press '"$appearance"' && grep -q "\"appearance\": *\"'"$stored"'\"" \
        "$XDG_CONFIG_HOME/nelvo/preferences.json"' 50 || fail "the $appearance appearance was not stored"
    for pane in General Placement Languages Vocabulary Stats History; do
        wait_for 'show_pane "$pane"' 50 || { settings dump >&2; fail "the $pane pane did not show"; }
        sleep 0.3
        shot=$(echo "$pane-$appearance" | tr '[:upper:]' '[:lower:]')
        import -window "$window" "$artifacts/desktop-settings-$shot.png"
    done
done
settings press General
menu click "Fix Last Dictation…"
wait_for 'settings has "Fix this dictation"' 50 || fail "no fix sheet after Fix Last Dictation…"
settings has "$(header History)" || fail "Fix Last Dictation… did not open History"
import -window "$window" "$artifacts/desktop-settings-fix-sheet.png"

# 5. "Show History" on the pill of a dictation that had nowhere to go opens the window on History:
# from another pane while minimised, and after the window was closed.
settings press Cancel || fail "the fix sheet has no Cancel"
viewable() { xwininfo -id "$window" | grep -q "IsViewable"; }
normal() { xprop -id "$window" WM_STATE | grep -q "window state: Normal"; }
# A dictation while the target's button (a control that takes no text) has the focus.
nowhere() {
    xdotool search --classname nelvo-target | while read -r w; do xdotool windowactivate "$w" 2>/dev/null || true; done
    target "focus button"
    before=$(grep -c "controller: delivered via" "$run/nelvo.log" || true)
    "$key" down 108
    sleep 0.3
    cat "$run/speech.raw" >"$run/sound/mic.fifo"
    mic_drained
    sleep "$pipe_tail"
    "$key" up 108
    wait_for '[ "$(grep -c "controller: delivered via" "$run/nelvo.log")" -gt "$before" ]' 150 ||
        fail "the dictation was not settled"
    wait_for '/usr/bin/python3 "$here/tests/e2e/press.py" "Show History" 2>/dev/null' 50 ||
        fail "no Show History on the pill"
}
wait_for 'show_pane Stats' 50 || fail "the Stats pane did not show"
xdotool windowminimize "$window"
wait_for '! normal' 50 || fail "the settings window was not minimised"
nowhere
wait_for 'normal && viewable' 50 || fail "Show History left the window minimised"
wait_for 'settings has "$(header History)"' 50 || fail "Show History did not open History"
wait_for 'show_pane General' 50 || fail "the General pane did not show"
wmctrl -ic "$window"
wait_for '! settings_window' 50 || fail "the settings window did not close"
nowhere
wait_for 'settings_window' 50 || fail "Show History did not open the closed window"
wait_for 'settings has "$(header History)"' 50 || fail "Show History did not open History"
stop_nelvo
echo "app-shell: typed \"$(cat "$run/desktop/entry.txt")\""
