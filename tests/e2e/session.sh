# Sourced by the tests that run the built application: a private sound server and X desktop with
# the GTK target window, a temporary home, and helpers to start, stop and watch Nelvo.
# Expects $app (the nelvo binary), and $here (the source tree) when the caller is not two folders
# below it; sets $run (the private folder) and $session (the desktop's folder, $run/desktop). The
# helpers are common.sh's.
here=${here:-$(cd "$(dirname "$0")/../.." && pwd)}
run=$(mktemp -d)
session="$run/desktop"
# shellcheck source=common.sh
. "$here/tests/e2e/common.sh"
cleanup() {
    [ -f "$run/nelvo.pid" ] && kill "$(cat "$run/nelvo.pid")" 2>/dev/null || true
    for p in "$run"/tray-*.pid; do [ -f "$p" ] && kill "$(cat "$p")" 2>/dev/null; done || true
    "$here/scripts/fixture/sound-server" stop "$run/sound" >/dev/null 2>&1 || true
    "$here/scripts/fixture/desktop" stop "$run/desktop" >/dev/null 2>&1 || true
    rm -rf "$run"
}
trap cleanup EXIT

# The first display number that no X server holds.
number=70
while [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
display=":$number"
"$here/scripts/fixture/sound-server" start "$run/sound"
"$here/scripts/fixture/desktop" start "$run/desktop" "$display"
use_home "$session"
export DISPLAY="$display"

windows() { xwininfo -root -tree 2>/dev/null; }
