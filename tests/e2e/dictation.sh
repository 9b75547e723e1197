#!/bin/sh
# Real dictations into a real application: the built Nelvo on a private desktop and sound server,
# the trigger held with XTest while synthesised speech is fed to the microphone.
#   dictation.sh NELVO XTEST_KEY MAKE_WHISPER_MODEL
set -eu
app=$1
key=$2
make_whisper_model=$3
# shellcheck source=session.sh
. "$(dirname "$0")/session.sh"

# A dictation (common.sh's `dictate`) holds the trigger with XTest.
begin() { "$key" down $rightAlt; }
end() { "$key" up $rightAlt; }

speech "the meeting is at four tomorrow" "$run/meeting.raw"
speech "please call me back" "$run/call.raw"
# The first dictation's last word is fixed by hand below: a word the field watch may learn must
# end it in every run, as "meters" ends a person's "go forward ten meters" (Debian 13's espeak-ng
# gave "The", "You got far too op" and "The parts are" for the meeting sentence in turn).
recording goforward.raw "$run/forward.raw"
printf '{"trigger":"rightOption","hasOnboarded":true}' >"$XDG_CONFIG_HOME/nelvo/preferences.json"
start_nelvo
ready_nelvo 200 || fail "not ready"

# Hold, speak, let go: the words land in the focused GTK entry, with a history row, and the pill
# (read as assistive technology reads it) went from listening to delivered.
follow_pill() {
    /usr/bin/python3 "$here/tests/e2e/pill.py" "$1" >"$run/pill.txt" 2>/dev/null &
    pill_pid=$!
}
follow_pill 8
sleep 1
dictate "$run/forward.raw"
wait "$pill_pid"
grep -q "^Nelvo. Listening.$" "$run/pill.txt" || fail "the pill never said listening: $(cat "$run/pill.txt")"
grep -q "^Nelvo. [0-9]* words delivered" "$run/pill.txt" || fail "the pill never said delivered: $(cat "$run/pill.txt")"
wait_for '[ -s "$run/desktop/entry.txt" ]' 30 || fail "the entry stayed empty"
[ "$(rows)" = 1 ] || fail "expected one history row, found $(rows)"
case "$(last injectionMethod)" in
keystroke | paste) ;;
*) fail "delivered by \"$(last injectionMethod)\"" ;;
esac
typed=$(cat "$run/desktop/entry.txt")
echo "e2e: typed \"$typed\""

# The user fixes the last word by hand to a term of the vocabulary ("Docker", a seed term): the
# field watch sees the respelling and a correction rule is written to the vocabulary's files.
heard=${typed##* }
[ ${#heard} -ge 3 ] || fail "the last word \"$heard\" is too short to fix"
sleep 1.5  # a person's pace: the watch reads the field as delivered before the fix begins
i=0
while [ $i -lt ${#heard} ]; do "$key" tap 22; i=$((i + 1)); done  # BackSpace
"$key" down 50  # Shift
"$key" tap 40   # D
"$key" up 50
for code in 32 54 45 26 27; do "$key" tap $code; done  # o c k e r
wait_for '[ "$(cat "$run/desktop/entry.txt")" = "${typed% *} Docker" ]' 30 || fail "the fix was not typed"
wait_for 'grep -q "field watch: learned a respelling from the field" "$run/nelvo.log"' 300 ||
    fail "the field watch learned nothing"
grep -qi "\"$heard\": *\"Docker\"" "$XDG_DATA_HOME/nelvo/corrections.json" ||
    fail "no rule $heard → Docker in $(cat "$XDG_DATA_HOME/nelvo/corrections.json")"
typed=$(cat "$run/desktop/entry.txt")

# Into the password entry: nothing is typed, and the row says so.
target "focus password"
dictate "$run/call.raw"
[ "$(last injectionMethod)" = blocked ] || fail "password field: \"$(last injectionMethod)\""
[ ! -s "$run/desktop/password.txt" ] || fail "text reached the password entry"
[ "$(cat "$run/desktop/entry.txt")" = "$typed" ] || fail "the entry changed"

# The focus on a control that takes no text: the text waits on the clipboard.
target "focus button"
dictate "$run/call.raw"
[ "$(last injectionMethod)" = clipboard-only ] || fail "no field: \"$(last injectionMethod)\""
clip=$(xclip -o -selection clipboard 2>/dev/null || true)
[ -n "$clip" ] || fail "the clipboard is empty"
[ "$(cat "$run/desktop/entry.txt")" = "$typed" ] || fail "the entry changed"

# Double tap: hands-free until the next tap, then delivered.
target "focus entry"
before=$(delivered_count)
"$key" tap $rightAlt
sleep 0.05
"$key" tap $rightAlt
wait_for 'grep -q "hands-free" "$run/nelvo.log"' 30 || fail "hands-free did not latch"
cat "$run/meeting.raw" >"$run/sound/mic.fifo"
mic_drained
sleep "$pipe_tail"
"$key" tap $rightAlt
wait_for '[ "$(delivered_count)" -gt "$before" ]' 150 || fail "hands-free dictation not delivered"
[ "$(rows)" = 4 ] || fail "expected four rows, found $(rows)"
target "clear entry"

# A shortcut the desktop runs instead of a held key: `nelvo --toggle` starts hands-free, and the
# D-Bus method ends it. The second launch hands the command over and exits.
before=$(delivered_count)
entry_before=$(cat "$run/desktop/entry.txt")
"$app" --toggle || fail "nelvo --toggle failed"
wait_for 'grep -q "gesture: toggle\|hands-free: latched" "$run/nelvo.log"' 30 || fail "toggle did not start"
cat "$run/call.raw" >"$run/sound/mic.fifo"
mic_drained
sleep "$pipe_tail"
gdbus call --session --dest app.brintor.nelvo --object-path /app/brintor/nelvo \
    --method app.brintor.nelvo.Control.Toggle >/dev/null || fail "the D-Bus toggle failed"
wait_for '[ "$(delivered_count)" -gt "$before" ]' 150 || fail "toggled dictation not delivered"
grep -q "hands-free: stopped (toggle)" "$run/nelvo.log" || fail "not ended by the toggle"
wait_for '[ "$(cat "$run/desktop/entry.txt")" != "$entry_before" ]' 30 ||
    fail "the toggled dictation did not reach the entry"
[ "$(last injectionMethod)" = keystroke ] || fail "toggled dictation: $(last injectionMethod)"
[ "$(rows)" = 5 ] || fail "expected five rows, found $(rows)"
target "focus entry"

# A full-screen target: the pill is seen over it while listening, and the target keeps the focus
# (the text lands in its entry, and it is still the active window).
pill_window() {  # the pill's window id and where it is on the screen, when it is shown
    # The size from the window's own geometry, the place from its absolute position.
    xwininfo -root -tree 2>/dev/null |
        awk '/"Nelvo": \("nelvo"/ { split($(NF - 1), g, "+"); print $1, g[1] $NF }' |
        while read -r id geometry; do
            xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable" && echo "$id $geometry"
        done | head -n 1
}
active_class() { xprop -id "$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')" WM_CLASS 2>/dev/null; }
target "fullscreen"
# Emptied: the words may well come out as the last dictation's, which the entry holds.
target "clear entry"
sleep 0.5
import -window root "$run/without-pill.png"
typed=$(cat "$run/desktop/entry.txt")
before=$(delivered_count)
"$key" down $rightAlt
wait_for '[ -n "$(pill_window)" ]' 50 || fail "the pill was never shown over the full-screen window"
sleep 0.5  # drawn
set -- $(pill_window)
import -window root -crop "$2" "$run/pill-shown.png"
convert "$run/without-pill.png" -crop "$2" +repage "$run/pill-hidden.png"
differing=$(compare -metric AE "$run/pill-shown.png" "$run/pill-hidden.png" null: 2>&1 || true)
[ "${differing%% *}" -gt 100 ] 2>/dev/null ||
    fail "the pill's place on the screen ($2) still shows the full-screen window ($differing pixels differ)"
cat "$run/call.raw" >"$run/sound/mic.fifo"
mic_drained
sleep "$pipe_tail"
"$key" up $rightAlt
wait_for '[ "$(delivered_count)" -gt "$before" ]' 150 || fail "full screen: dictation not settled"
wait_for '[ "$(cat "$run/desktop/entry.txt")" != "$typed" ]' 30 ||
    fail "full screen: the text did not reach the target's entry"
active_class | grep -q nelvo-target || fail "full screen: the target lost the focus ($(active_class))"
target "unfullscreen"
[ "$(rows)" = 6 ] || fail "expected six rows, found $(rows)"

# Escape while thinking: nothing typed, the row says "cancelled"; the pill's Insert delivers it.
# Whisper on random weights of the base shape thinks for seconds, long enough to be interrupted.
stop_nelvo
mkdir -p "$XDG_DATA_HOME/nelvo/models"
"$make_whisper_model" "$XDG_DATA_HOME/nelvo/models/ggml-base.bin" base
start_nelvo
ready_nelvo 300 || fail "not ready with whisper"
typed=$(cat "$run/desktop/entry.txt")
before=$(delivered_count)
follow_pill 10
sleep 1
"$key" down $rightAlt
sleep 0.3
cat "$run/meeting.raw" >"$run/sound/mic.fifo"
sleep 1
"$key" up $rightAlt
sleep 0.2
"$key" tap 9
wait_for '[ "$(delivered_count)" -gt "$before" ]' 300 || fail "the canceled dictation did not settle"
grep -q "controller: canceled by escape" "$run/nelvo.log" || fail "Escape was not seen"
[ "$(last injectionMethod)" = cancelled ] || fail "after Escape: \"$(last injectionMethod)\"
wait "$pill_pid"
[ "$(head -n 3 "$run/pill.txt" | cut -c1-24)" = "$(printf '%s\n' "Nelvo. Listening." \
    "Nelvo. Working on it." "Nelvo. Transcript cancel")" ] ||
    fail "the pill said: $(cat "$run/pill.txt")""
[ "$(cat "$run/desktop/entry.txt")" = "$typed" ] || fail "text was typed after Escape"
wait_for '/usr/bin/python3 "$here/tests/e2e/press.py" Insert 2>/dev/null' 50 ||
    fail "no Insert button on the pill"
wait_for '[ "$(cat "$run/desktop/entry.txt")" != "$typed" ]' 100 || fail "Insert typed nothing"
stop_nelvo
rm "$XDG_DATA_HOME/nelvo/models/ggml-base.bin"
start_nelvo
ready_nelvo 200 || fail "not ready again"

# The microphone goes away while idle: the next dictation uses what the system falls back to.
"$here/scripts/fixture/sound-server" microphone "$run/sound" spare
sleep 0.5
fakemic=$(pactl list short modules | grep "source_name=fakemic" | cut -f1)
pactl unload-module "$fakemic"
pactl list short sources | grep -q spare || fail "the spare microphone went too"
pactl set-default-source spare
sleep 1
before=$(delivered_count)
"$key" down $rightAlt
sleep 0.3
cat "$run/call.raw" >"$run/sound/spare.fifo"
mic_drained "$run/sound/spare.fifo"
sleep "$pipe_tail"
"$key" up $rightAlt
wait_for '[ "$(delivered_count)" -gt "$before" ]' 150 || fail "no dictation after the microphone left"
grep -q "audio: listening on spare" "$run/nelvo.log" || fail "did not move to the spare microphone"
stop_nelvo

# No microphone at all at start (a headset plugged in after login): Nelvo says so, then arms the
# key as soon as one appears, with no restart.
spare=$(pactl list short modules | grep "source_name=spare" | cut -f1)
pactl unload-module "$spare"
start_nelvo
wait_for 'grep -q "controller: prepare failed" "$run/nelvo.log"' 200 ||
    fail "no failed preparation without a microphone"
sleep 1
grep -q "controller: ready=true" "$run/nelvo.log" && fail "ready without a microphone"
"$here/scripts/fixture/sound-server" microphone "$run/sound" headset
ready_nelvo 100 || fail "not ready once a microphone appeared"
grep -q "audio: a microphone appeared — finishing the preparation" "$run/nelvo.log" ||
    fail "no line for the microphone that appeared"
before=$(delivered_count)
"$key" down $rightAlt
sleep 0.3
cat "$run/call.raw" >"$run/sound/headset.fifo"
mic_drained "$run/sound/headset.fifo"
sleep "$pipe_tail"
"$key" up $rightAlt
wait_for '[ "$(delivered_count)" -gt "$before" ]' 150 || fail "no dictation with the microphone that came"
# Unplugged again, the status says so at once, before anyone presses the key.
headset=$(pactl list short modules | grep "source_name=headset" | cut -f1)
pactl unload-module "$headset"
wait_for 'grep -q "audio: no microphone left" "$run/nelvo.log"' 50 || fail "still ready without a microphone"
wait_for '/usr/bin/python3 "$here/tests/platform/settings.py" has "No microphone available."' 50 ||
    fail "the status line does not say the microphone is gone"
stop_nelvo
echo "e2e: $(rows) dictations recorded"
