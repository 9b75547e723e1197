#!/bin/sh
# Hours of use in minutes: N dictations in a row (300 by default) through the built application on
# a private desktop and sound server, into the GTK target window, then one hands-free dictation of
# LONG seconds (600 by default) of speech with pauses, started and ended by `nelvo --toggle`.
# Prints the resident memory at start, after each hundred and after the long one, the median
# release → delivered time of the first and the last twenty, and every dictation that failed.
# PocketSphinx alone (no whisper model), the clean-up's text rules on, as a new user starts.
#   bench/soak.sh BUILD_DIR [N] [LONG]
set -eu
build=$(cd "$1" && pwd)
n=${2:-300}
long=${3:-600}
app="$build/app/nelvo"
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../tests/e2e/session.sh
. "$here/tests/e2e/session.sh"
key="$build/tests/nelvo_xtest_key"

now() { date +%s%N; }
rss() { awk '/^VmRSS/ { printf "%.1f MB", $2 / 1024 }' "/proc/$(cat "$run/nelvo.pid")/status"; }
median() {
    sort -n | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "no samples"; exit }
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median %.3f s over %d\n", m, NR }'
}

speech "the meeting moved to friday after lunch" "$run/short.raw"
speech "we went through the plan again and agreed on the next steps" "$run/part.raw"
# A second of quiet between the parts of the long one.
sox -n -t raw -r 16000 -e float -b 32 -c 1 "$run/quiet.raw" trim 0 1
printf '{"trigger":"rightOption","hasOnboarded":true}' >"$XDG_CONFIG_HOME/nelvo/preferences.json"
start_nelvo
ready_nelvo 300 || fail "not ready"
sleep 2
echo "soak: resident memory at start: $(rss)"

failures=0
: >"$run/latencies"
# (wait_for counts with $i: this loop counts with $k.)
k=1
while [ "$k" -le "$n" ]; do
    before=$(delivered_count)
    "$key" down 108
    sleep 0.3
    if ! timeout 30 cat "$run/short.raw" >"$run/sound/mic.fifo"; then
        "$key" up 108
        echo "soak: dictation $k: the microphone was not read"
        failures=$((failures + 1))
        k=$((k + 1))
        continue
    fi
    sleep 0.3
    released=$(now)
    "$key" up 108
    if wait_for '[ "$(delivered_count)" -gt "$before" ]' 300; then
        echo "$k $(( ($(now) - released) / 1000000 ))" >>"$run/latencies"
        how=$(grep "controller: delivered via\|controller: empty transcript" "$run/nelvo.log" | tail -1)
        case "$how" in
        *"via keystroke"* | *"via clipboard,"*) ;;
        *)
            echo "soak: dictation $k: $how"
            failures=$((failures + 1))
            ;;
        esac
    else
        echo "soak: dictation $k: not settled within 30 s"
        failures=$((failures + 1))
    fi
    if [ $((k % 100)) -eq 0 ]; then echo "soak: resident memory after $k: $(rss)"; fi
    # The target's field emptied now and then, as a user sends a message.
    if [ $((k % 20)) -eq 0 ]; then target "clear entry"; fi
    k=$((k + 1))
done
echo "soak: first 20: $(head -20 "$run/latencies" | awk '{ print $2 / 1000 }' | median)"
echo "soak: last 20: $(tail -20 "$run/latencies" | awk '{ print $2 / 1000 }' | median)"

# The long one: speech with pauses, fed in real time.
before=$(delivered_count)
"$app" --toggle
wait_for 'grep -q "hands-free: latched\|gesture: toggle" "$run/nelvo.log"' 50 || fail "toggle did not start"
started=$(date +%s)
while [ $(($(date +%s) - started)) -lt "$long" ]; do
    cat "$run/part.raw" "$run/quiet.raw" >"$run/sound/mic.fifo"
done
released=$(now)
"$app" --toggle
if wait_for '[ "$(delivered_count)" -gt "$before" ]' 1200; then
    echo "soak: the ${long} s dictation delivered $(( ($(now) - released) / 1000000 )) ms after its end," \
        "$(last "length(COALESCE(cleanedText, rawText))") characters"
else
    echo "soak: the ${long} s dictation did not settle within 2 minutes"
    failures=$((failures + 1))
fi
sleep 2
echo "soak: resident memory after the long one: $(rss)"
# SOAK_PMAP=FILE: the process's map at that moment, largest resident first, for what holds it.
if [ -n "${SOAK_PMAP:-}" ]; then
    pmap -x "$(cat "$run/nelvo.pid")" | sort -k3 -n -r >"$SOAK_PMAP"
fi
echo "soak: $failures failed of $((n + 1))"
stop_nelvo
