#!/bin/sh
# The Debian package: built from a build folder with CPack, installed with apt, checked (the
# programs, what they link, one dictation with the installed Nelvo on a private desktop) and
# removed again, leaving nothing of it in /usr but the user's own data in place.
#   package.sh BUILD_DIR XTEST_KEY MAKE_WHISPER_MODEL VERSION
# Installs and removes the system package "nelvo": needs root, or sudo that asks nothing.
set -eu
build=$1
key=$2
make_whisper_model=$3
version=$4
app=/usr/bin/nelvo
# shellcheck source=session.sh
. "$(dirname "$0")/session.sh"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo -n "$@"; fi
}
installed() { dpkg-query -W -f='${Status}' nelvo 2>/dev/null | grep -q "install ok installed"; }
# Whatever happens, the package goes again (and the desktop and sound server with the session).
we_installed=""
remove_package() {
    if [ -n "$we_installed" ] && installed; then
        as_root apt-get -o DPkg::Lock::Timeout=900 purge -y -q nelvo >/dev/null 2>&1 || true
    fi
}
trap 'remove_package; cleanup' EXIT
installed && fail "a nelvo package is installed already: this test would replace and remove it"

started=$(date +%s)
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$run/package" >"$run/cpack.log" 2>&1 ||
    { cat "$run/cpack.log" >&2; fail "cpack failed"; }
deb="$run/package/nelvo_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$run/package")"
echo "package: built $(basename "$deb") ($(du -k "$deb" | cut -f1) kB) in $(($(date +%s) - started)) s"

# Depends: the libraries dpkg-shlibdeps found, and the parts Nelvo loads or talks to at run time.
depends=$(dpkg-deb -f "$deb" Depends)
echo "package: Depends: $depends"
for p in libqt6quick6 libpocketsphinx3 libhunspell libcld2 libpulse0 libxtst6 libatspi2.0-0 \
    at-spi2-core pocketsphinx-en-us hunspell-en-us hunspell-es qt6-qpa-plugins \
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtqml-workerscript; do
    case ", $depends" in *", $p"*) ;; *) fail "Depends lacks $p" ;; esac
done

we_installed=1
as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q \
    "$deb" </dev/null >"$run/apt.log" 2>&1 || { cat "$run/apt.log" >&2; fail "apt-get install failed"; }
installed || fail "apt-get did not install nelvo"
dpkg -L nelvo >"$run/files.txt"
for f in /usr/bin/nelvo /usr/bin/nelvo-transcribe /usr/share/applications/nelvo.desktop \
    /usr/share/icons/hicolor/scalable/apps/nelvo.svg /usr/share/doc/nelvo/LICENSE.whisper.cpp \
    /usr/share/doc/nelvo/copyright /usr/lib/udev/rules.d/60-nelvo-uinput.rules \
    /usr/lib/modules-load.d/nelvo-uinput.conf; do
    grep -qx "$f" "$run/files.txt" && [ -f "$f" ] || fail "the package does not install $f"
done
grep -q "^MIT License" /usr/share/doc/nelvo/LICENSE.whisper.cpp || fail "the engines' licence is not MIT's"

# The engines are linked in: every library resolves, and none comes from a build or a cache.
for program in /usr/bin/nelvo /usr/bin/nelvo-transcribe; do
    libraries=$(ldd "$program")
    echo "$libraries" | grep -q "not found" && fail "$program: $(echo "$libraries" | grep "not found")"
    echo "$libraries" | grep -q "\.cache\|/work/\|$build" && fail "$program links outside the system: $libraries"
    echo "$libraries" | grep -qi "whisper\|llama\|ggml" && fail "$program links an engine dynamically"
    readelf -d "$program" | grep -q "RPATH\|RUNPATH" && fail "$program carries a run path"
done

out=$(/usr/bin/nelvo --version) || fail "nelvo --version failed"
case "$out" in "nelvo $version ("*")") ;; *) fail "nelvo --version said \"$out\"" ;; esac
/usr/bin/nelvo --help | grep -q "^usage: nelvo" || fail "nelvo --help"
out=$(/usr/bin/nelvo-transcribe --help) || fail "nelvo-transcribe --help failed"
echo "$out" | grep -q "^usage: nelvo-transcribe" || fail "nelvo-transcribe --help said \"$out\""
/usr/bin/nelvo-transcribe --version | grep -qx "nelvo-transcribe $version (.*)" ||
    fail "nelvo-transcribe --version"
/usr/bin/nelvo-transcribe --no-such-option >/dev/null 2>&1 && fail "an unknown option was accepted"

# nelvo-transcribe runs a synthesised sentence through the whisper engine linked into it (random
# weights of the tiny shape: the words are noise, the run and its report are real).
espeak-ng -v en-us -s 150 -w "$run/hello.wav" "the meeting is at four tomorrow"
sox "$run/hello.wav" -r 16000 -c 1 -b 16 "$run/hello16.wav"
"$make_whisper_model" "$run/tiny.bin" tiny
/usr/bin/nelvo-transcribe --json --locales en-US --model "$run/tiny.bin" "$run/hello16.wav" \
    >"$run/transcribe.json" 2>"$run/transcribe.err" ||
    fail "nelvo-transcribe failed: $(cat "$run/transcribe.err")"
seconds=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["winner"], round(d["audioSeconds"]), len(d["results"]))' "$run/transcribe.json") ||
    fail "nelvo-transcribe printed: $(cat "$run/transcribe.json")"
expected=$(soxi -D "$run/hello16.wav" | python3 -c 'import sys; print(round(float(sys.stdin.read())))')
[ "$seconds" = "en-US $expected 1" ] || fail "nelvo-transcribe reported \"$seconds\": $(cat "$run/transcribe.json")"

# One dictation with the installed Nelvo: hold Right Ctrl, speak, let go; the words land in the
# focused GTK entry and the history has its row.
readonly rightControl=105
db="$XDG_DATA_HOME/nelvo/nelvo.sqlite"
delivered_count() { grep -c "controller: delivered via\|controller: canceled —" "$run/nelvo.log" || true; }
speech "the meeting is at four tomorrow" "$run/meeting.raw"
printf '{"trigger":"rightControl","hasOnboarded":true}' >"$XDG_CONFIG_HOME/nelvo/preferences.json"
start_nelvo
ready_nelvo 200 || fail "not ready"
sleep 1
"$key" down $rightControl
sleep 0.3
cat "$run/meeting.raw" >"$run/sound/mic.fifo"
mic_drained
sleep "$pipe_tail"
"$key" up $rightControl
wait_for '[ "$(delivered_count)" -gt 0 ]' 150 || fail "dictation not settled"
wait_for '[ -s "$run/desktop/entry.txt" ]' 30 || fail "the entry stayed empty"
rows=$(sqlite3 "$db" "SELECT count(*) FROM dictation")
[ "$rows" = 1 ] || fail "expected one history row, found $rows"
method=$(sqlite3 "$db" "SELECT injectionMethod FROM dictation ORDER BY id DESC LIMIT 1")
case "$method" in keystroke | paste) ;; *) fail "delivered by \"$method\"" ;; esac
echo "package: the installed Nelvo typed \"$(cat "$run/desktop/entry.txt")\""
stop_nelvo

# Removed: no file of the package is left, only folders other packages own too; the user's data stays.
as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 purge -y -q nelvo \
    </dev/null >"$run/apt.log" 2>&1 || { cat "$run/apt.log" >&2; fail "apt-get purge failed"; }
installed && fail "nelvo is still installed"
dpkg-query -W nelvo >/dev/null 2>&1 && fail "dpkg still knows nelvo after the purge"
left=""
while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
    left="$left $path"
done <"$run/files.txt"
[ -z "$left" ] || fail "left behind after the purge:$left"
[ -f "$db" ] && [ "$(sqlite3 "$db" "SELECT count(*) FROM dictation")" = 1 ] ||
    fail "the user's history went with the package"
echo "package: installed, used and removed in $(($(date +%s) - started)) s"
