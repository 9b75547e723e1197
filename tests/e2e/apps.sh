#!/bin/sh
# Dictations into real applications, each started after Nelvo as on a real login: GTK 3, GTK 4
# and Qt windows, three terminals and two browsers. A short dictation is typed and arrives
# exactly; a long one (over 80 characters) arrives exactly and the clipboard afterwards holds what
# it held before, in both of its types; a password field gets nothing, its row says "blocked",
# and none of Nelvo's calls that a monitor on the accessibility bus sees reads its text (the
# browsers answer each client on a private connection, out of the monitor's sight). An
# application frozen on the bus does not hold a dictation into another one up.
#   apps.sh NELVO XTEST_KEY
# APPS="gtk3 qt" runs only those applications (of: gtk3 gtk4 qt xterm xfce4-terminal konsole
# chromium firefox frozen). Each case prints "apps: <app> <case> <field>: ok" or
# "…: FAILED (why)"; the script goes on after a failed case and fails at the end if any did.
set -eu
app=$1
key=$2
export TARGET_WINDOW=no
# shellcheck source=session.sh
. "$(dirname "$0")/session.sh"

readonly rightControl=105
helpers="$here/tests/e2e/apps"
py=/usr/bin/python3
db="$XDG_DATA_HOME/nelvo/nelvo.sqlite"
all_apps="gtk3 gtk4 qt xterm xfce4-terminal konsole chromium firefox frozen"
apps=${APPS:-$all_apps}

# What each application is asked: the case (short, long or password), the field, and for the
# frozen case a bound in seconds on the time from the release to the text. A password case in
# gtk4 is asked three times: Gtk.PasswordEntry, an entry with its visibility off, and an empty
# plain entry, which GTK 4 does not let anyone tell from a hidden one.
cases="
gtk3 short entry
gtk3 long view
gtk3 password password
gtk4 short entry
gtk4 long view
gtk4 password password
gtk4 password hidden
gtk4 password empty
qt short line
qt long text
qt password password
xterm short term
xterm long term
xfce4-terminal short term
xfce4-terminal long term
konsole short term
konsole long term
chromium short input
chromium long textarea
chromium short editable
chromium long editable
chromium password password
firefox short input
firefox long textarea
firefox short editable
firefox long editable
firefox password password
frozen short entry 3
"

mkdir -p "$run/apps"
passed=0
failed=0
failures=""
started_apps=""
clipboard_pid=""
monitor_pid=""

# --- Applications, each in a process group of its own so that stopping it takes its helpers.
launch() {  # NAME COMMAND…
    launched=$1
    shift
    setsid "$@" >"$run/apps/$launched.log" 2>&1 &
    echo $! >"$run/apps/$launched.pid"
    started_apps="$started_apps $launched"
}
stop_app() {
    [ -f "$run/apps/$1.pid" ] || return 0
    pid=$(cat "$run/apps/$1.pid")
    kill -CONT "-$pid" 2>/dev/null || true
    kill -TERM "-$pid" 2>/dev/null || true
    wait_for '! kill -0 "$pid" 2>/dev/null' 50 || kill -KILL "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$run/apps/$1.pid"
}
stop_everything() {
    for launched in $started_apps; do stop_app "$launched"; done
    [ -z "$clipboard_pid" ] || kill "$clipboard_pid" 2>/dev/null || true
    [ -z "$monitor_pid" ] || kill "$monitor_pid" 2>/dev/null || true
}
trap 'stop_everything; cleanup' EXIT

pid_of() { cat "$run/apps/$1.pid"; }
active_window() { xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{print $NF}'; }
active_pid() { xprop -id "$(active_window)" _NET_WM_PID 2>/dev/null | awk '{print $NF}'; }
# The application has the keyboard focus and, when it speaks AT-SPI, shows a focused object there.
has_focus() {  # NAME
    [ "$(active_pid)" = "$(pid_of "$1")" ] || return 1
    case "$1" in
    xterm) ;;
    *) "$py" "$helpers/focused.py" "$(pid_of "$1")" >/dev/null ;;
    esac
}
# Tells a window or page of fields (fields.py, page.html) to focus a field and waits until it has.
focus() {  # NAME FIELD
    done_file="$run/apps/$1/done.txt"
    command_sent="focus $2"
    rm -f "$done_file"
    printf '%s' "$command_sent" >"$run/apps/$1/command"
    wait_for '[ "$(cat "$done_file" 2>/dev/null)" = "$command_sent" ]' 50
}
firefox_profile() {
    mkdir -p "$1"
    cp "$helpers/firefox-user.js" "$1/user.js"
}
# Starts an application with its fields focused, and waits until it is ready to be typed into.
start_app() {  # NAME
    starting=$1
    dir="$run/apps/$1"
    mkdir -p "$dir"
    case "$1" in
    gtk3 | gtk4 | qt) launch "$1" "$py" "$helpers/fields.py" "$1" "$dir" ;;
    frozen) launch frozen "$py" "$helpers/fields.py" gtk3 "$dir" target-live ;;
    frozen-app) launch frozen-app "$py" "$helpers/fields.py" gtk3 "$dir" target-frozen ;;
    xterm) launch xterm xterm -e "$py" "$helpers/term-reader.py" "$dir/term.txt" "$dir/ready.txt" ;;
    xfce4-terminal)
        launch xfce4-terminal xfce4-terminal --disable-server \
            -x "$py" "$helpers/term-reader.py" "$dir/term.txt" "$dir/ready.txt" ;;
    konsole)
        launch konsole konsole --separate --nofork \
            -e "$py" "$helpers/term-reader.py" "$dir/term.txt" "$dir/ready.txt" ;;
    chromium | firefox)
        launch "$1-server" "$py" "$helpers/server.py" "$dir"
        wait_for '[ -f "$dir/port" ]' 50 || return 1
        page="http://127.0.0.1:$(cat "$dir/port")/"
        if [ "$1" = chromium ]; then
            launch chromium chromium --no-sandbox --force-renderer-accessibility --no-first-run \
                --disable-gpu --disable-background-networking --disable-component-update \
                --disable-sync --no-default-browser-check --password-store=basic \
                --user-data-dir="$dir/profile" "$page"
        else
            firefox_profile "$dir/profile"
            launch firefox env GNOME_ACCESSIBILITY=1 \
                firefox-esr -no-remote -profile "$dir/profile" "$page"
        fi
        ;;
    esac
    wait_for '[ -f "$dir/ready.txt" ]' 600 && wait_for 'has_focus "$starting"' 300
}

# --- Dictating.
rows() { sqlite3 "$db" "SELECT count(*) FROM dictation" 2>/dev/null || echo 0; }
settled_count() {
    grep -c "controller: delivered via\|controller: canceled —\|controller: empty transcript" \
        "$run/nelvo.log" || true
}
# Holds the trigger while SPEECH plays into the microphone, lets go (the time is kept in
# $released) and waits until the dictation is settled. Nobody reads the microphone's pipe unless a
# dictation records: a press that went unseen fails here, with the trigger let go.
dictate() {  # SPEECH
    before=$(settled_count)
    "$key" down $rightControl
    sleep 0.3
    if ! timeout 30 cat "$1" >"$run/sound/mic.fifo"; then
        "$key" up $rightControl
        return 1
    fi
    # The pipe keeps up to a second of the speech after cat is done, read late on a busy machine.
    wait_for '"$here/tests/tools/fifo-drained.py" "$run/sound/mic.fifo"' 100 || true
    sleep 0.3
    "$key" up $rightControl
    released=$(date +%s.%N)
    wait_for '[ "$(settled_count)" -gt "$before" ]' 300
}
# Puts text on the clipboard in two types, from an owner of its own, as a rich-text editor would.
own_clipboard() {  # PLAIN HTML
    [ -z "$clipboard_pid" ] || kill "$clipboard_pid" 2>/dev/null || true
    "$py" "$helpers/clipboard.py" "$1" "$2" >"$run/apps/clipboard.log" 2>&1 &
    clipboard_pid=$!
    wanted_html=$2
    wait_for '[ "$(clipboard_as text/html)" = "$wanted_html" ]' 50
}
clipboard_as() { xclip -o -selection clipboard -t "$1" 2>/dev/null; }
# The window that owns the clipboard, by its name and process, for the reason a case failed.
clipboard_owner() {
    xprop -id "$("$py" "$helpers/check.py" owner)" -notype WM_NAME _NET_WM_PID 2>/dev/null |
        grep -v "not found" | sed 's/^[^=]*= //' | paste -sd ' '
}
clipboard_is() {  # PLAIN HTML
    [ "$(clipboard_as text/plain)" = "$1" ] && [ "$(clipboard_as text/html)" = "$2" ]
}
# Nelvo running, started again (with a note) when it went away during an earlier case.
ensure_nelvo() {
    if [ -f "$run/nelvo.pid" ] && kill -0 "$(cat "$run/nelvo.pid")" 2>/dev/null; then return 0; fi
    echo "apps: Nelvo had exited; starting it again (the applications now running predate it)"
    cp "$run/nelvo.log" "$run/nelvo.log.$(date +%s)"
    start_nelvo
    wait_for 'grep -q "controller: ready=true" "$run/nelvo.log"' 300
}

case_failed() {  # LABEL WHY
    echo "apps: $1: FAILED ($2)"
    failed=$((failed + 1))
    failures="$failures
  $1: $2"
    # Where the focus is, and what Nelvo said about it.
    echo "    focus on:$(xprop -id "$(active_window)" WM_CLASS _NET_WM_PID 2>/dev/null |
        cut -d= -f2 | tr '\n' ' ')"
    tail -n "+$((log_mark + 1))" "$run/nelvo.log" | grep -v "^\s*$" | tail -n 12 | sed 's/^/    | /'
}
# Ends a case's attempt with the reason it failed: `check || no "why" || return`.
no() {
    why=$1
    return 1
}

# One case: APP CASE FIELD [BOUND] — BOUND, in seconds, on the time from the release to the text.
run_case() {
    label="$1 $2 $3"
    log_mark=$(wc -l <"$run/nelvo.log")
    if attempt "$@"; then
        echo "apps: $label: ok ($figure)"
        passed=$((passed + 1))
    else
        case_failed "$label" "$why"
    fi
}
attempt() {
    case_app=$1
    case_kind=$2
    bound=${4:-}
    field_name=$3
    field="$run/apps/$1/$3.txt"
    ensure_nelvo || no "Nelvo did not start again" || return
    case "$1" in
    xterm | xfce4-terminal | konsole) how=terminal ;;
    *)
        how=""
        focus "$1" "$3" || no "the field could not be focused" || return
        ;;
    esac
    wait_for 'has_focus "$case_app"' 100 ||
        no "the application lost the focus, or shows no focused object" || return
    cp "$field" "$run/apps/before" 2>/dev/null || : >"$run/apps/before"
    speech_file="$run/short.raw"
    if [ "$case_kind" = long ]; then
        plain="before $label, plain"
        html="<p>before <b>$label</b>, as HTML</p>"
        own_clipboard "$plain" "$html" || no "could not own the clipboard" || return
        speech_file="$run/long.raw"
    fi
    monitor_mark=$(wc -l <"$run/apps/a11y-calls.log")
    rows_before=$(rows)
    dictate "$speech_file" || no "no dictation started, or it did not settle within 30 s" || return
    [ "$(rows)" -gt "$rows_before" ] || no "no history row: nothing recognised" || return
    # shellcheck disable=SC2046
    set -- $("$py" "$helpers/check.py" row "$db")
    method=$1
    length=$2

    if [ "$case_kind" = password ]; then
        sleep 1  # time for anything typed regardless to arrive
        # An empty GTK 4 entry cannot be told from a hidden one: nothing is typed into it, and the
        # text waits on the clipboard for the user to paste.
        expected=blocked
        [ "$case_app/$field_name" = gtk4/empty ] && expected=clipboard-only
        [ "$method" = "$expected" ] && [ ! -s "$field" ] ||
            no "the row says \"$method\"; the field received \"$(cat "$field" 2>/dev/null)\"" ||
            return
        if [ "$expected" = clipboard-only ]; then
            dictated=$(last "COALESCE(cleanedText, rawText)")
            [ "$(clipboard_as text/plain)" = "$dictated" ] ||
                no "the clipboard holds \"$(clipboard_as text/plain)\", not \"$dictated\"" || return
        fi
        # GTK 4 tells an entry that hides its text from a plain one only by the character it
        # shows in place of each one typed; it answers GetStringAtOffset from what it shows (the
        # bullet), never with the secret.
        allowed=""
        [ "$case_app" = gtk4 ] && allowed=GetStringAtOffset
        # shellcheck disable=SC2086
        seen=$("$py" "$helpers/check.py" reads "$run/apps/a11y-calls.log" "$monitor_mark" \
            "$a11y_address" "$(cat "$run/nelvo.pid")" "$(pid_of "$case_app")" $allowed) ||
            no "$seen" || return
        if [ "$seen" -gt 0 ]; then
            figure="$expected; none of Nelvo's $seen calls to it read the field's text"
        else
            figure="$expected; Nelvo's calls to it went past the bus, its text reads were not checked"
        fi
        return 0
    fi

    [ "$case_kind" != long ] || [ "$length" -gt 80 ] ||
        no "only $length characters recognised; the case needs more than 80" || return
    # shellcheck disable=SC2086
    wait_for '"$py" "$helpers/check.py" arrived "$db" "$field" "$run/apps/before" $how \
        >"$run/apps/why"' 50 || no "$(cat "$run/apps/why")" || return
    took=$(awk -v a="$(stat -c %.9Y "$field")" -v b="$released" 'BEGIN { printf "%.2f", a - b }')
    figure="$method, $length characters, release→text ${took} s"
    [ -z "$bound" ] || awk -v t="$took" -v b="$bound" 'BEGIN { exit !(t <= b) }' ||
        no "$figure: over the bound of $bound s" || return
    if [ "$case_kind" = long ]; then
        if ! wait_for 'clipboard_is "$plain" "$html"' 30; then
            why="$figure; 3 s after the text the clipboard held \"$(clipboard_as text/plain)\" as \
text/plain and \"$(clipboard_as text/html)\" as text/html, from the window $(clipboard_owner)"
            # Late, or never: said for whoever looks into it.
            if wait_for 'clipboard_is "$plain" "$html"' 70; then
                why="$why; it came back within 10 s"
            else
                why="$why; still so 10 s after"
            fi
            return 1
        fi
        figure="$figure; clipboard as before in both types"
    fi
}

# --- The session: Nelvo first, then each application in turn.
speech "the meeting is at four tomorrow" "$run/short.raw"
speech "please send the quarterly report to everyone on the team before the meeting on friday \
afternoon and remember that the budget is final" "$run/long.raw"
printf '{"trigger":"rightControl","hasOnboarded":true}' >"$XDG_CONFIG_HOME/nelvo/preferences.json"
start_nelvo
wait_for 'grep -q "controller: ready=true" "$run/nelvo.log"' 300 || fail "not ready"

# Every method call on the accessibility bus, to see what Nelvo reads of a password field.
a11y_address=$(dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus \
    org.a11y.Bus.GetAddress | sed -n 's/^ *string "\(.*\)"$/\1/p')
[ -n "$a11y_address" ] || fail "no accessibility bus"
dbus-monitor --address "$a11y_address" "type='method_call'" >"$run/apps/a11y-calls.log" 2>&1 &
monitor_pid=$!
wait_for 'grep -q NameAcquired "$run/apps/a11y-calls.log"' 50 ||
    fail "the bus monitor did not start"

begun=$(date +%s)
for application in $apps; do
    case " $all_apps " in
    *" $application "*) ;;
    *) fail "unknown application \"$application\" in APPS (known: $all_apps)" ;;
    esac
    log_mark=$(wc -l <"$run/nelvo.log")
    if [ "$application" = frozen ]; then
        # An application that stops answering, with an accessible window on the bus: started and
        # focused first, then frozen once another application has the focus.
        if ! start_app frozen-app; then
            case_failed "frozen" "the application to freeze did not start"
            stop_app frozen-app
            continue
        fi
    fi
    since=$(date +%s)
    if ! start_app "$application"; then
        case_failed "$application" "did not start, or never showed a focused field"
        sed 's/^/    | /' "$run/apps/$application.log" | tail -n 5
        stop_app "$application"
        stop_app frozen-app
        continue
    fi
    echo "apps: $application started in $(($(date +%s) - since)) s"
    [ "$application" = frozen ] && kill -STOP "$(pid_of frozen-app)"
    while read -r which what field bound; do
        [ "$which" = "$application" ] || continue
        # shellcheck disable=SC2086
        run_case "$which" "$what" "$field" $bound </dev/null
    done <<EOF
$cases
EOF
    stop_app "$application"
    [ "$application" = frozen ] && stop_app frozen-app
done

echo "apps: $passed passed, $failed failed in $(($(date +%s) - begun)) s"
if [ "$failed" -gt 0 ]; then
    echo "apps: failed:$failures"
    exit 1
fi
