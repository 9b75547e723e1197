#!/bin/sh
# Whole dictations in KDE Plasma's and GNOME's Wayland sessions: the built Nelvo on a private
# headless KWin or mutter, its windows on Xwayland, dictating into a GTK window that is a native
# Wayland client started after Nelvo; the speech comes through the pipe microphone.
#   wayland-kde-gnome.sh kwin|mutter NELVO
# On KWin the layout is German, where Right Alt is AltGr: the trigger is held on the seat's own
# keyboard and kglobalaccel reports it; typing goes through KWin's fake input, granted by Nelvo's
# desktop entry. On mutter no application may see a key it does not own: the dictation is started
# and ended by `nelvo --toggle`, as a desktop shortcut runs it; typing goes through a remote-desktop
# session, and pasting through the X11 clipboard that Xwayland shares.
# Cases: a dictation typed exactly; one with characters off the layout, pasted whole and exactly;
# a long one pasted, with the clipboard holding afterwards what it held before; a password field
# left alone; the pill shown while the target keeps the focus.
set -eu
compositor=$1
app=$2
case "$compositor" in
kwin)
    # KWin reads the whole program file of every client that connects before it answers it (about a
    # second for this build's 70 MB of debugging information): Nelvo runs unstripped, as a build
    # from source does, and sets its connections up without waiting on KWin.
    export FAKE_INPUT_CLIENTS="$app" KWIN_LAYOUT=de
    ;;
mutter) ;;
*) echo "usage: $0 kwin|mutter NELVO" >&2 && exit 2 ;;
esac
# shellcheck source=wayland-session.sh
. "$(dirname "$0")/wayland-session.sh"

readonly rightAlt=108
db="$XDG_DATA_HOME/nelvo/nelvo.sqlite"
last() { sqlite3 "$db" "SELECT $1 FROM dictation ORDER BY id DESC LIMIT 1"; }
rows() { sqlite3 "$db" "SELECT count(*) FROM dictation"; }
delivered_count() { grep -c "controller: delivered via\|controller: canceled —" "$run/nelvo.log" || true; }
# Starts a dictation: the trigger held on KWin, the toggle on mutter.
begin() {
    if [ "$compositor" = kwin ]; then key down $rightAlt; else "$app" --toggle || fail "nelvo --toggle failed"; fi
}
end() {
    if [ "$compositor" = kwin ]; then key up $rightAlt; else "$app" --toggle || fail "nelvo --toggle failed"; fi
}
# Dictates the speech in $1, and waits for the dictation to be settled.
dictate() {
    before=$(delivered_count)
    begin
    sleep 0.3
    cat "$1" >"$run/sound/mic.fifo"
    sleep 1.2  # the pipe still holds about a second of it
    end
    wait_for '[ "$(delivered_count)" -gt "$before" ]' 150 || fail "dictation not settled"
}
# Whether the target's window is active with its $1 (entry or password) focused, as assistive
# technology sees it.
target_focused() {
    /usr/bin/python3 - "$1" <<'PY'
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
want = {"entry": Atspi.Role.TEXT, "password": Atspi.Role.PASSWORD_TEXT}[sys.argv[1]]
desktop = Atspi.get_desktop(0)
apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
frames = [a.get_child_at_index(0) for a in apps if a is not None and a.get_name() == "nelvo-target"]
def walk(node, depth=0):
    if node is None or depth > 12:
        return False
    if node.get_role() == want and node.get_state_set().contains(Atspi.StateType.FOCUSED):
        return True
    return any(walk(node.get_child_at_index(c), depth + 1) for c in range(node.get_child_count()))
sys.exit(0 if any(f.get_state_set().contains(Atspi.StateType.ACTIVE) and walk(f) for f in frames) else 1)
PY
}
# The pill's X window (through Xwayland), when it is shown.
pill_window() {
    xwininfo -root -tree 2>/dev/null |
        awk '/"Nelvo": \("nelvo"/ { print $1 }' |
        while read -r id; do
            xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable" && echo "$id"
        done | head -n 1
}
# The clipboard another application holds: KWin's through data control; GNOME's through X11, from
# a GTK window's copy (in every type GTK offers), which the application keeps serving.
copy() {
    if [ "$compositor" = kwin ]; then
        printf %s "$1" | wl-copy
    else
        GDK_BACKEND=x11 /usr/bin/python3 -c '
import sys, gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(sys.argv[1], -1)
Gtk.main()' "$1" >/dev/null 2>&1 &
        echo $! >"$run/copier.pid"
    fi
}
offered() {
    if [ "$compositor" = kwin ]; then wl-paste --list-types; else xclip -o -selection clipboard -t TARGETS; fi 2>&1 | tr '\n' ' '
}
# What a Wayland application pastes: on GNOME, mutter asks the X11 owner for the MIME type itself.
clipboard() {
    if [ "$compositor" = kwin ]; then
        wl-paste -n 2>/dev/null
    else
        xclip -o -selection clipboard -t 'text/plain;charset=utf-8' 2>/dev/null
    fi
}

# A rule of the user's vocabulary turns the recogniser's English into text with characters that
# neither layout has, and the long dictation is long enough to be pasted.
cat >"$XDG_DATA_HOME/nelvo/corrections.json" <<'JSON'
{"tomorrow": "tomorrow at the naïve café",
 "release": "release of the crème brûlée façade for the smörgåsbord team"}
JSON
speech "the meeting is at four" "$run/plain.raw"
speech "the meeting is at four tomorrow" "$run/accents.raw"
speech "so we met the whole team on monday and agreed to ship the release on friday after lunch, \
and then we all went home early to get some rest before the weekend" "$run/long.raw"
printf '{"trigger":"rightOption","hasOnboarded":true}' >"$XDG_CONFIG_HOME/nelvo/preferences.json"
start_nelvo
ready_nelvo 300 || fail "not ready"
case "$compositor" in
kwin) want="trigger: KDE global shortcuts.*typing: KWin fake input.*clipboard: wlr-data-control" ;;
mutter) want="trigger: none, typing: GNOME remote desktop" ;;
esac
grep -q "$want" "$run/nelvo.log" || fail "the session's parts: $(grep 'session:' "$run/nelvo.log")"
if [ "$compositor" = mutter ]; then
    wait_for 'grep -q "typing: through mutter" "$run/nelvo.log"' 50 || fail "no remote-desktop session"
fi
start_target
target_focused entry || fail "the target started without the focus"

# Typed: exactly what the history row says was delivered.
dictate "$run/plain.raw"
[ "$(last injectionMethod)" = keystroke ] || fail "plain: delivered by \"$(last injectionMethod)\""
wait_for '[ "$(field entry)" = "$(last cleanedText)" ]' 30 ||
    fail "plain: the entry holds \"$(field entry)\", the row says \"$(last cleanedText)\""
echo "wayland ($compositor): typed \"$(field entry)\""

# Characters the layout lacks: the whole text pasted, exactly, none of it typed.
target "focus entry"
dictate "$run/accents.raw"
case "$(last cleanedText)" in *"naïve café"*) ;; *) fail "accents: no rule applied in \"$(last cleanedText)\"" ;; esac
[ "$(last injectionMethod)" = clipboard ] || fail "accents: delivered by \"$(last injectionMethod)\""
wait_for '[ "$(field entry)" = "$(last cleanedText)" ]' 30 ||
    fail "accents: the entry holds \"$(field entry)\", the row says \"$(last cleanedText)\""
echo "wayland ($compositor): pasted \"$(field entry)\""

# Long: pasted exactly into the multi-line view, and the clipboard holds what it held before.
target "focus view"
copy 'kept on the clipboard — 東京'
wait_for '[ "$(clipboard)" = "kept on the clipboard — 東京" ]' 30 || fail "long: nothing on the clipboard"
dictate "$run/long.raw"
[ "$(last injectionMethod)" = clipboard ] || fail "long: \"$(last cleanedText)\" delivered by \"$(last injectionMethod)\""
wait_for '[ "$(field view)" = "$(last cleanedText)" ]' 30 ||
    fail "long: the view holds \"$(field view)\", the row says \"$(last cleanedText)\""
[ "$(printf %s "$(field view)" | wc -m)" -gt 80 ] || fail "long: only \"$(field view)\""
# Asked every half second: each request for the pasted text tells Nelvo the paste is still being
# taken, and puts the old content's return off.
restored=no
for _ in 1 2 3 4 5 6 7 8; do
    sleep 0.5
    [ "$(clipboard)" = "kept on the clipboard — 東京" ] && restored=yes && break
done
[ $restored = yes ] ||
    fail "long: the clipboard holds \"$(clipboard)\" after the paste; it offers $(offered)"
echo "wayland ($compositor): pasted \"$(field view)\" and gave the clipboard back"

# A password field gets nothing.
target "focus password"
typed=$(field entry)
dictate "$run/plain.raw"
[ "$(last injectionMethod)" = blocked ] || fail "password: \"$(last injectionMethod)\""
[ -z "$(field password)" ] || fail "password: text reached the password entry"
[ "$(field entry)" = "$typed" ] || fail "password: the entry changed"

# The pill: shown while listening, and the target keeps the focus throughout.
target "focus entry"
typed=$(field entry)
before=$(delivered_count)
begin
wait_for '[ -n "$(pill_window)" ]' 50 || fail "pill: never shown"
target_focused entry || fail "pill: the target lost the focus while the pill was shown"
cat "$run/plain.raw" >"$run/sound/mic.fifo"
sleep 1.5
end
wait_for '[ "$(delivered_count)" -gt "$before" ]' 150 || fail "pill: dictation not settled"
wait_for '[ "$(field entry)" != "$typed" ]' 30 || fail "pill: the text did not reach the entry"
target_focused entry || fail "pill: the target lost the focus"
[ "$(rows)" = 5 ] || fail "expected five rows, found $(rows)"
stop_nelvo
[ ! -f "$run/copier.pid" ] || kill "$(cat "$run/copier.pid")" 2>/dev/null || true
echo "wayland ($compositor): $(rows) dictations recorded"
