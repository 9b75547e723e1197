#!/bin/sh
# Whole dictations in a Wayland session: the built Nelvo on a private headless compositor, its
# windows on Xwayland, dictating into a GTK window that is a native Wayland client and was started
# after Nelvo; the speech comes through the pipe microphone.
#   wayland.sh sway|kwin|mutter NELVO
# On sway the trigger is held on the seat's own keyboard and sway's bindings report it. On KWin the
# layout is German, where Right Alt is AltGr: the trigger is held on the seat's own keyboard and
# kglobalaccel reports it; typing goes through KWin's fake input, granted by Nelvo's desktop entry.
# On mutter no application may see a key it does not own: the dictation is started and ended by
# `nelvo --toggle`, as a desktop shortcut runs it; typing goes through a remote-desktop session, and
# pasting through the X11 clipboard that Xwayland shares.
# Cases: a short dictation typed exactly (on sway with characters off the keyboard's layout among
# them; on KWin and mutter those are pasted whole and exactly); a long one pasted exactly, with the
# clipboard holding afterwards what it held before; a password field left alone; the pill shown
# while the target keeps the focus; a native terminal typed into and pasted into with its own keys
# (on sway foot, which is not on the accessibility bus; Konsole on KWin; xfce4-terminal on mutter);
# on sway, native browsers (Chromium on Ozone, Firefox) typed into and pasted into, and the trigger key
# given back when Nelvo quits.
set -eu
compositor=$1
app=$2
case "$compositor" in
sway) ;;
kwin)
    # KWin reads the whole program file of every client that connects before it answers it (about a
    # second for this build's 70 MB of debugging information): Nelvo runs unstripped, as a build
    # from source does, and sets its connections up without waiting on KWin.
    export FAKE_INPUT_CLIENTS="$app" KWIN_LAYOUT=de
    ;;
mutter) ;;
*) echo "usage: $0 sway|kwin|mutter NELVO" >&2 && exit 2 ;;
esac
# shellcheck source=wayland-session.sh
. "$(dirname "$0")/wayland-session.sh"
# The applications this test starts besides the target, each in a process group of its own (with
# its helpers: Chromium's crash handler outlives the browser), go with it whatever way it ends.
stop_applications() {
    for started in foot chromium firefox server konsole xfce4-terminal; do
        [ ! -f "$run/$started.pid" ] || kill -TERM "-$(cat "$run/$started.pid")" 2>/dev/null || true
        rm -f "$run/$started.pid"
    done
}
trap 'stop_applications; cleanup' EXIT

# A dictation (common.sh's `dictate`): the trigger held on sway and KWin, the toggle on mutter.
begin() {
    if [ "$compositor" != mutter ]; then key down $rightAlt; else "$app" --toggle || fail "nelvo --toggle failed"; fi
}
end() {
    if [ "$compositor" != mutter ]; then key up $rightAlt; else "$app" --toggle || fail "nelvo --toggle failed"; fi
}
# Whether the target's window is active with its $1 (entry or password) focused, as assistive
# technology sees it; on sway, also what sway says has the focus.
target_focused() {
    /usr/bin/python3 - "$1" <<'PY' || return 1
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
    [ "$compositor" != sway ] || in_front nelvo-target
}
# Whether the application NAME has the focus: as sway says, or else as its active window on the
# accessibility bus says.
in_front() {
    if [ "$compositor" = sway ]; then
        set -- "$1" $(sway_focused)
        [ "$6" = "$1" ]
    else
        /usr/bin/python3 - "$1" <<'PY'
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
desktop = Atspi.get_desktop(0)
apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
for app in apps:
    if app is None or app.get_name() != sys.argv[1]:
        continue
    for i in range(app.get_child_count()):
        frame = app.get_child_at_index(i)
        if frame is not None and frame.get_state_set().contains(Atspi.StateType.ACTIVE):
            sys.exit(0)
sys.exit(1)
PY
    fi
}
# The clipboard another application holds: sway's and KWin's through data control; GNOME's through
# X11, from a GTK window's copy (in every type GTK offers), which the application keeps serving.
copy() {
    if [ "$compositor" != mutter ]; then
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
    if [ "$compositor" != mutter ]; then wl-paste --list-types; else xclip -o -selection clipboard -t TARGETS; fi 2>&1 | tr '\n' ' '
}
# What a Wayland application pastes: on GNOME, mutter asks the X11 owner for the MIME type itself.
clipboard() {
    if [ "$compositor" != mutter ]; then
        wl-paste -n 2>/dev/null
    else
        xclip -o -selection clipboard -t 'text/plain;charset=utf-8' 2>/dev/null
    fi
}
clipboard_types() { wl-paste --list-types 2>/dev/null | sort; }

# Rules of the user's vocabulary turn the recogniser's English into text with characters that no
# layout here has. The speech is people's recordings (common.sh's `recording`), whose words
# PocketSphinx hears much the same in every run: "go forward ten meters", whose last word a rule
# extends; "he might even have been made amiable himself", with no rule's word; and for the long
# dictation seven seconds of LibriVox (about 110 characters), long enough to be pasted.
rules='"meters": "meters to the naïve café",
 "leisure": "leisure of the crème brûlée façade", "power": "power of the smörgåsbord team"'
recording librivox/sense_and_sensibility_01_austen_64kb-0870.wav "$run/long.raw"
if [ "$compositor" = sway ]; then
    recording goforward.raw "$run/short.raw"
else
    recording librivox/sense_and_sensibility_01_austen_64kb-0930.wav "$run/short.raw"
    recording goforward.raw "$run/accents.raw"
fi
printf '{%s}\n' "$rules" >"$XDG_DATA_HOME/nelvo/corrections.json"
printf '{"trigger":"rightOption","hasOnboarded":true}' >"$XDG_CONFIG_HOME/nelvo/preferences.json"
if [ "$compositor" = sway ]; then start_nelvo --debug; else start_nelvo; fi
ready_nelvo 300 || fail "not ready"
case "$compositor" in
sway) want="trigger: sway IPC" ;;
kwin) want="trigger: KDE global shortcuts.*typing: KWin fake input.*clipboard: wlr-data-control" ;;
mutter) want="trigger: none, typing: GNOME remote desktop" ;;
esac
grep -q "$want" "$run/nelvo.log" || fail "the session's parts: $(grep 'session:' "$run/nelvo.log")"
if [ "$compositor" = mutter ]; then
    wait_for 'grep -q "typing: through mutter" "$run/nelvo.log"' 50 || fail "no remote-desktop session"
    # The key is not seen here: the status says what does start a dictation.
    line="Start dictation with nelvo --toggle — Right Alt needs a step in Settings"
    wait_for '/usr/bin/python3 "$here/tests/platform/settings.py" has "$line"' 50 ||
        fail "the status line does not say that nelvo --toggle starts a dictation"
fi
start_target
target_focused entry || fail "the target started without the focus"

# A terminal, started after Nelvo with term-reader.py in it: a short dictation typed; a long one
# pasted with the terminal's own keys (Control-V would reach the program in it as a control
# character), after the short one with at most a space between; the clipboard back afterwards.
#   terminal_case NAME BUNDLE COMMAND… — the command runs what follows it; BUNDLE: what the history
#   row names, if anything
terminal_case() {
    name=$1
    bundle=$2
    shift 2
    setsid "$@" /usr/bin/python3 "$here/tests/e2e/apps/term-reader.py" "$run/$name.txt" \
        "$run/$name-ready.txt" >"$run/$name.log" 2>&1 &
    echo $! >"$run/$name.pid"
    wait_for '[ -f "$run/$name-ready.txt" ]' 600 || fail "$name did not start: $(tail -n 5 "$run/$name.log")"
    wait_for 'in_front "$name"' 300 || fail "$name never had the focus"
    received() { cat "$run/$name.txt" 2>/dev/null; }
    dictate "$run/short.raw"
    [ "$(last injectionMethod)" = keystroke ] || fail "$name: delivered by \"$(last injectionMethod)\""
    [ -z "$bundle" ] || [ "$(last appBundleID)" = "$bundle" ] ||
        fail "$name: the row names \"$(last appBundleID)\""
    wait_for '[ "$(received)" = "$(last cleanedText)" ]' 30 ||
        fail "$name: the terminal received \"$(received)\", the row says \"$(last cleanedText)\""
    typed=$(received)
    copy 'kept on the clipboard — 東京'
    # The long speech twice over: pasted however many of its words a busy machine lets through.
    cat "$run/long.raw" "$run/long.raw" >"$run/long-twice.raw"
    dictate "$run/long-twice.raw"
    [ "$(last injectionMethod)" = clipboard ] ||
        fail "$name: the long one, \"$(last cleanedText)\", delivered by \"$(last injectionMethod)\""
    wait_for '[ "$(received)" = "$typed $(last cleanedText)" ] || [ "$(received)" = "$typed$(last cleanedText)" ]' 30 ||
        fail "$name: the terminal received \"$(received)\" after \"$typed\", the row says \"$(last cleanedText)\""
    sleep 3  # read once, when the terminal has long taken the paste: each read puts the restore off
    [ "$(clipboard)" = "kept on the clipboard — 東京" ] ||
        fail "$name: the clipboard holds \"$(clipboard)\" after the paste"
    echo "wayland ($compositor): $name received \"$(received)\""
}

# A browser, started after Nelvo on a page of fields (apps/server.py): a short dictation typed into
# its text input and a long one pasted into its contenteditable, each exactly; the clipboard back
# after the paste.
#   browser_case NAME BUNDLE COMMAND… — the command opens the page's address, given after it
browser_case() {
    name=$1
    bundle=$2
    shift 2
    page="$run/$name-page"
    mkdir -p "$page"
    setsid /usr/bin/python3 "$here/tests/e2e/apps/server.py" "$page" >"$run/server.log" 2>&1 &
    echo $! >"$run/server.pid"
    wait_for '[ -f "$page/port" ]' 50 || fail "the page's server did not start"
    setsid "$@" "http://127.0.0.1:$(cat "$page/port")/" >"$run/$name.log" 2>&1 &
    echo $! >"$run/$name.pid"
    wait_for '[ -f "$page/ready.txt" ]' 600 || fail "$name did not load the page: $(tail -n 5 "$run/$name.log")"
    page_focus() {
        command_sent="focus $1"
        rm -f "$page/done.txt"
        printf '%s' "$command_sent" >"$page/command"
        wait_for '[ "$(cat "$page/done.txt" 2>/dev/null)" = "$command_sent" ]' 50 ||
            fail "$name: $1 not focused"
    }
    page_focus input
    dictate "$run/short.raw"
    [ "$(last injectionMethod)" = keystroke ] || fail "$name: delivered by \"$(last injectionMethod)\""
    [ "$(last appBundleID)" = "$bundle" ] || fail "$name: the row names \"$(last appBundleID)\""
    wait_for '[ "$(cat "$page/input.txt" 2>/dev/null)" = "$(last cleanedText)" ]' 30 ||
        fail "$name: the input holds \"$(cat "$page/input.txt" 2>/dev/null)\", the row says \"$(last cleanedText)\""
    page_focus editable
    copy 'kept on the clipboard — 東京'
    dictate "$run/long.raw"
    [ "$(last injectionMethod)" = clipboard ] ||
        fail "$name: the long one, \"$(last cleanedText)\", delivered by \"$(last injectionMethod)\""
    wait_for '[ "$(cat "$page/editable.txt" 2>/dev/null)" = "$(last cleanedText)" ]' 30 ||
        fail "$name: the editable holds \"$(cat "$page/editable.txt" 2>/dev/null)\", the row says \"$(last cleanedText)\""
    sleep 3
    [ "$(clipboard)" = "kept on the clipboard — 東京" ] ||
        fail "$name: the clipboard holds \"$(clipboard)\" after the paste"
    echo "wayland ($compositor): $name received \"$(cat "$page/input.txt")\" and \"$(cat "$page/editable.txt")\""
}

# Short: typed, exactly what the history row says was delivered; on sway, off-layout characters
# included.
dictate "$run/short.raw"
[ "$(last injectionMethod)" = keystroke ] || fail "short: delivered by \"$(last injectionMethod)\""
wait_for '[ "$(field entry)" = "$(last cleanedText)" ]' 30 ||
    fail "short: the entry holds \"$(field entry)\", the row says \"$(last cleanedText)\""
if [ "$compositor" = sway ]; then
    case "$(field entry)" in *"naïve café"*) ;; *) fail "short: no rule applied in \"$(field entry)\"" ;; esac
fi
echo "wayland ($compositor): typed \"$(field entry)\""

# On KWin and mutter, characters the layout lacks: the whole text pasted, exactly, none of it typed.
if [ "$compositor" != sway ]; then
    target "focus entry"
    dictate "$run/accents.raw"
    case "$(last cleanedText)" in *"naïve café"*) ;; *) fail "accents: no rule applied in \"$(last cleanedText)\"" ;; esac
    [ "$(last injectionMethod)" = clipboard ] || fail "accents: delivered by \"$(last injectionMethod)\""
    wait_for '[ "$(field entry)" = "$(last cleanedText)" ]' 30 ||
        fail "accents: the entry holds \"$(field entry)\", the row says \"$(last cleanedText)\""
    echo "wayland ($compositor): pasted \"$(field entry)\""
fi

# Long: pasted exactly into the multi-line view, and the clipboard holds what it held before —
# another application's copy; on sway, in every one of its types, and the primary selection too.
target "focus view"
copy 'kept on the clipboard — 東京'
if [ "$compositor" = sway ]; then
    wl-copy --primary 'the primary selection'
    types_before=$(clipboard_types)
    [ -n "$types_before" ] || fail "long: wl-copy put nothing on the clipboard"
else
    wait_for '[ "$(clipboard)" = "kept on the clipboard — 東京" ]' 30 || fail "long: nothing on the clipboard"
fi
dictate "$run/long.raw"
[ "$(last injectionMethod)" = clipboard ] || fail "long: \"$(last cleanedText)\" delivered by \"$(last injectionMethod)\""
wait_for '[ "$(field view)" = "$(last cleanedText)" ]' 30 ||
    fail "long: the view holds \"$(field view)\", the row says \"$(last cleanedText)\""
[ "$(printf %s "$(field view)" | wc -m)" -gt 80 ] || fail "long: only \"$(field view)\""
if [ "$compositor" = sway ]; then
    # Every read of Nelvo's selection counts as the target still taking the paste, and puts the
    # restore off: the clipboard is read once, when the target has long been done.
    sleep 3
    [ "$(clipboard)" = "kept on the clipboard — 東京" ] ||
        fail "long: the clipboard holds \"$(clipboard)\" after the paste"
    [ "$(clipboard_types)" = "$types_before" ] ||
        fail "long: the clipboard's types were \"$types_before\", are \"$(clipboard_types)\""
    for type in $types_before; do
        [ "$(wl-paste -n -t "$type")" = "kept on the clipboard — 東京" ] || fail "long: $type changed"
    done
    [ "$(wl-paste -n --primary)" = "the primary selection" ] || fail "long: the primary selection changed"
else
    # Asked once a second: each request for the pasted text tells Nelvo the paste is still being
    # taken, and puts the old content's return off.
    restored=no
    for _ in 1 2 3 4 5 6 7 8; do
        sleep 1
        [ "$(clipboard)" = "kept on the clipboard — 東京" ] && restored=yes && break
    done
    [ $restored = yes ] ||
        fail "long: the clipboard holds \"$(clipboard)\" after the paste; it offers $(offered)"
fi
echo "wayland ($compositor): pasted \"$(field view)\" and gave the clipboard back"

# A password field gets nothing.
target "focus password"
typed=$(field entry)
dictate "$run/short.raw"
[ "$(last injectionMethod)" = blocked ] || fail "password: \"$(last injectionMethod)\""
[ -z "$(field password)" ] || fail "password: text reached the password entry"
[ "$(field entry)" = "$typed" ] || fail "password: the entry changed"

# The pill: shown while listening, and the target keeps the focus throughout. The entry is
# emptied first: the words may well come out as the short dictation's, which it holds.
target "clear entry"
typed=$(field entry)
before=$(delivered_count)
begin
wait_for '[ -n "$(pill_window)" ]' 50 || fail "pill: never shown"
target_focused entry || fail "pill: the target lost the focus while the pill was shown"
cat "$run/short.raw" >"$run/sound/mic.fifo"
mic_drained
if [ "$compositor" = sway ]; then sleep 0.3; else sleep 1.5; fi
end
wait_for '[ "$(delivered_count)" -gt "$before" ]' 150 || fail "pill: dictation not settled"
wait_for '[ "$(field entry)" != "$typed" ]' 30 || fail "pill: the text did not reach the entry"
target_focused entry || fail "pill: the target lost the focus"
# The history names the application: as sway says, or else by its name on the accessibility bus.
[ "$(last appBundleID)" = nelvo-target ] || fail "the target's rows name \"$(last appBundleID)\""
case "$compositor" in
sway)
    # A terminal that is a native Wayland client and not on the accessibility bus (foot): only
    # sway says what is in front, and the history names it.
    terminal_case foot foot foot -e
    stop_applications

    # Browsers as native Wayland clients (Chromium on Ozone, Firefox), started after Nelvo.
    browser_case chromium chromium chromium --ozone-platform=wayland --no-sandbox \
        --force-renderer-accessibility --no-first-run --disable-gpu --disable-background-networking \
        --disable-component-update --disable-sync --no-default-browser-check \
        --password-store=basic --user-data-dir="$run/chromium"
    stop_applications
    mkdir -p "$run/firefox"
    cp "$here/tests/e2e/apps/firefox-user.js" "$run/firefox/user.js"
    browser_case firefox firefox-esr env MOZ_ENABLE_WAYLAND=1 GNOME_ACCESSIBILITY=1 \
        firefox-esr -no-remote -profile "$run/firefox"
    stop_applications
    dictations=10
    ;;
kwin)
    # KDE's own terminal on Qt's Wayland platform: found on the accessibility bus (KWin tells no
    # one which window is in front). Its case is quick: the next press comes at once after the text.
    terminal_case konsole konsole env QT_QPA_PLATFORM=wayland konsole --separate -e
    stop_applications
    dictations=7
    ;;
mutter)
    # A GTK terminal as a native Wayland client, found on the accessibility bus.
    terminal_case xfce4-terminal xfce4-terminal env GDK_BACKEND=wayland xfce4-terminal --disable-server -x
    stop_applications
    dictations=7
    ;;
esac
[ "$(rows)" = $dictations ] || fail "expected $dictations rows, found $(rows)"

if [ "$compositor" = sway ]; then
    # Ending Nelvo gives the trigger key back: pressed again, it runs no binding of Nelvo's. A
    # logout or a kill ends it with SIGTERM, which takes the same way out as its Quit.
    kill -TERM "$(cat "$run/nelvo.pid")"
    wait_for '! kill -0 "$(cat "$run/nelvo.pid")" 2>/dev/null' 100 || fail "SIGTERM did not end Nelvo"
    rm -f "$run/nelvo.pid"
    swaymsg -t subscribe -m '["binding"]' >"$run/bindings.json" 2>&1 &
    listener=$!
    sleep 0.3
    key tap $rightAlt
    sleep 0.5
    kill "$listener"
    ! grep -q nelvo-trigger "$run/bindings.json" || fail "after quitting, sway still binds the trigger for Nelvo"
else
    stop_nelvo
    [ ! -f "$run/copier.pid" ] || kill "$(cat "$run/copier.pid")" 2>/dev/null || true
fi
echo "wayland ($compositor): $(rows) dictations recorded"
