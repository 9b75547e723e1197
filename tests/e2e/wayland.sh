#!/bin/sh
# Whole dictations in a Wayland session: the built Nelvo on a private headless compositor, its
# windows on Xwayland, dictating into a GTK window that is a native Wayland client and was started
# after Nelvo. The trigger is pressed on the seat's own keyboard, so the compositor's way of
# reporting it is what Nelvo hears; the speech comes through the pipe microphone.
#   wayland.sh COMPOSITOR NELVO        COMPOSITOR: sway (kwin and mutter come with their fixtures)
# Cases: a short dictation typed exactly, characters off the keyboard's layout among them; a long
# one pasted exactly, with the clipboard afterwards holding every type it held before; a password
# field left alone; the pill shown while the target keeps the focus; the trigger key given back
# when Nelvo quits.
set -eu
compositor=$1
app=$2
# shellcheck source=wayland-session.sh
. "$(dirname "$0")/wayland-session.sh"

readonly rightAlt=108
db="$XDG_DATA_HOME/nelvo/nelvo.sqlite"
last() { sqlite3 "$db" "SELECT $1 FROM dictation ORDER BY id DESC LIMIT 1"; }
rows() { sqlite3 "$db" "SELECT count(*) FROM dictation"; }
delivered_count() { grep -c "controller: delivered via\|controller: canceled —" "$run/nelvo.log" || true; }
# Holds the trigger while the speech in $1 plays into the microphone, then lets go and waits for
# the dictation to be settled.
dictate() {
    before=$(delivered_count)
    key down $rightAlt
    sleep 0.3
    cat "$1" >"$run/sound/mic.fifo"
    sleep 1.2  # the pipe still holds about a second of it
    key up $rightAlt
    wait_for '[ "$(delivered_count)" -gt "$before" ]' 150 || fail "dictation not settled"
}
# Whether the target's window is the active one and its entry has the focus, as assistive
# technology sees it; on sway, also what sway says has the focus.
target_focused() {
    /usr/bin/python3 - "$1" <<'PY' || return 1
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
want = {"entry": Atspi.Role.TEXT, "password": Atspi.Role.PASSWORD_TEXT}[sys.argv[1]]
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is None or app.get_name() != "nelvo-target":
        continue
    frame = app.get_child_at_index(0)
    def walk(node, depth=0):
        if node is None or depth > 12:
            return False
        if node.get_role() == want and node.get_state_set().contains(Atspi.StateType.FOCUSED):
            return True
        return any(walk(node.get_child_at_index(c), depth + 1) for c in range(node.get_child_count()))
    sys.exit(0 if frame.get_state_set().contains(Atspi.StateType.ACTIVE) and walk(frame) else 1)
sys.exit(1)
PY
    [ "$compositor" != sway ] || swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def focused(node):
    if node.get("focused"):
        return node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = focused(child)
        if found:
            return found
sys.exit(0 if (focused(json.load(sys.stdin)) or {}).get("app_id") == "nelvo-target" else 1)'
}
# The pill's X window (through Xwayland) and its geometry, when it is shown.
pill_window() {
    xwininfo -root -tree 2>/dev/null |
        awk '/"Nelvo": \("nelvo"/ { print $1 }' |
        while read -r id; do
            xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable" && echo "$id"
        done | head -n 1
}
clipboard_types() { wl-paste --list-types 2>/dev/null | sort; }

# Rules of the user's vocabulary turn the recogniser's English into text with characters that the
# us layout lacks, and make one dictation long enough to be pasted.
cat >"$XDG_DATA_HOME/nelvo/corrections.json" <<'JSON'
{"tomorrow": "tomorrow at the naïve café",
 "release": "release of the crème brûlée façade for the smörgåsbord team",
 "lunch": "lunch at the crème brûlée café", "launch": "launch at the crème brûlée café",
 "team": "team of the naïve café"}
JSON
speech "the meeting is at four tomorrow" "$run/short.raw"
speech "so we met the whole team on monday and agreed to ship the release on friday after lunch" \
    "$run/long.raw"
printf '{"trigger":"rightOption","hasOnboarded":true}' >"$XDG_CONFIG_HOME/nelvo/preferences.json"
start_nelvo --debug
ready_nelvo 300 || fail "not ready"
grep -q "trigger: sway IPC" "$run/nelvo.log" || [ "$compositor" != sway ] ||
    fail "the trigger is not sway's: $(grep 'session:' "$run/nelvo.log")"
start_target
target_focused entry || fail "the target started without the focus"

# Short: typed, exactly what the history row says was delivered, off-layout characters included.
dictate "$run/short.raw"
[ "$(last injectionMethod)" = keystroke ] || fail "short: delivered by \"$(last injectionMethod)\""
wait_for '[ "$(field entry)" = "$(last cleanedText)" ]' 30 ||
    fail "short: the entry holds \"$(field entry)\", the row says \"$(last cleanedText)\""
case "$(field entry)" in *"naïve café"*) ;; *) fail "short: no rule applied in \"$(field entry)\"" ;; esac
echo "wayland ($compositor): typed \"$(field entry)\""

# Long: pasted exactly into the multi-line view, and the clipboard holds what it held before —
# another application's copy, in every one of its types.
target "focus view"
printf 'kept on the clipboard — 東京' | wl-copy
wl-copy --primary 'the primary selection'
types_before=$(clipboard_types)
[ -n "$types_before" ] || fail "long: wl-copy put nothing on the clipboard"
dictate "$run/long.raw"
[ "$(last injectionMethod)" = clipboard ] || fail "long: \"$(last cleanedText)\" delivered by \"$(last injectionMethod)\""
wait_for '[ "$(field view)" = "$(last cleanedText)" ]' 30 ||
    fail "long: the view holds \"$(field view)\", the row says \"$(last cleanedText)\""
[ "$(printf %s "$(field view)" | wc -m)" -gt 80 ] || fail "long: only \"$(field view)\""
# Every read of Nelvo's selection counts as the target still taking the paste, and puts the
# restore off: the clipboard is read once, when the target has long been done.
sleep 3
[ "$(wl-paste -n 2>/dev/null)" = "kept on the clipboard — 東京" ] ||
    fail "long: the clipboard holds \"$(wl-paste -n 2>/dev/null)\" after the paste"
[ "$(clipboard_types)" = "$types_before" ] ||
    fail "long: the clipboard's types were \"$types_before\", are \"$(clipboard_types)\""
for type in $types_before; do
    [ "$(wl-paste -n -t "$type")" = "kept on the clipboard — 東京" ] || fail "long: $type changed"
done
[ "$(wl-paste -n --primary)" = "the primary selection" ] || fail "long: the primary selection changed"
echo "wayland ($compositor): pasted \"$(field view)\""

# A password field gets nothing.
target "focus password"
typed=$(field entry)
dictate "$run/short.raw"
[ "$(last injectionMethod)" = blocked ] || fail "password: \"$(last injectionMethod)\""
[ -z "$(field password)" ] || fail "password: text reached the password entry"
[ "$(field entry)" = "$typed" ] || fail "password: the entry changed"

# The pill: shown while the trigger is held, on top, and the target keeps the focus throughout.
target "focus entry"
typed=$(field entry)
before=$(delivered_count)
key down $rightAlt
wait_for '[ -n "$(pill_window)" ]' 50 || fail "pill: never shown"
target_focused entry || fail "pill: the target lost the focus while the pill was shown"
cat "$run/short.raw" >"$run/sound/mic.fifo"
sleep 0.3
key up $rightAlt
wait_for '[ "$(delivered_count)" -gt "$before" ]' 150 || fail "pill: dictation not settled"
wait_for '[ "$(field entry)" != "$typed" ]' 30 || fail "pill: the text did not reach the entry"
target_focused entry || fail "pill: the target lost the focus"
[ "$(rows)" = 4 ] || fail "expected four rows, found $(rows)"

# Ending Nelvo gives the trigger key back: pressed again, it runs no binding of Nelvo's. A logout
# or a kill ends it with SIGTERM, which takes the same way out as its Quit.
kill -TERM "$(cat "$run/nelvo.pid")"
wait_for '! kill -0 "$(cat "$run/nelvo.pid")" 2>/dev/null' 100 || fail "SIGTERM did not end Nelvo"
rm -f "$run/nelvo.pid"
if [ "$compositor" = sway ]; then
    swaymsg -t subscribe -m '["binding"]' >"$run/bindings.json" 2>&1 &
    listener=$!
    sleep 0.3
    key tap $rightAlt
    sleep 0.5
    kill "$listener"
    ! grep -q nelvo-trigger "$run/bindings.json" || fail "after quitting, sway still binds the trigger for Nelvo"
fi
echo "wayland ($compositor): $(rows) dictations recorded"
