# Sourced by the tests that run the built application in a Wayland session: a private sound server
# and a headless compositor (scripts/fixture/wayland-session) with Xwayland for Nelvo's windows, a
# temporary home, and helpers to start, stop and watch Nelvo, to press keys through the seat's own
# keyboard and to start the GTK target window after Nelvo.
# Expects $app (the nelvo binary), $compositor, and WAYLAND_KEY in the environment for sway; sets
# $run (the private folder) and $session (the session's folder, its XDG_RUNTIME_DIR). The helpers
# that do not depend on the desktop are common.sh's.
here=${here:-$(cd "$(dirname "$0")/../.." && pwd)}
run=$(mktemp -d)
chmod o+x "$run"  # a compositor that refuses root runs as nobody, in a folder below this one
session="$run/session"
fixture="$here/scripts/fixture/wayland-session"
# shellcheck source=common.sh
. "$here/tests/e2e/common.sh"
cleanup() {
    [ -f "$run/nelvo.pid" ] && kill "$(cat "$run/nelvo.pid")" 2>/dev/null || true
    "$here/scripts/fixture/sound-server" stop "$run/sound" >/dev/null 2>&1 || true
    "$fixture" stop "$session" >/dev/null 2>&1 || true
    rm -rf "$run"
}
trap cleanup EXIT

"$here/scripts/fixture/sound-server" start "$run/sound"
TARGET_WINDOW=no "$fixture" start "$session" "$compositor" || fail "the $compositor session did not start"
# shellcheck disable=SC1091
. "$session/session.env"
use_home "$session"
mkdir -p "$XDG_DATA_HOME/nelvo"

# The GTK target window, started now (after Nelvo), with its entry focused.
start_target() { "$fixture" target "$session" || fail "the target window did not start"; }
field() { cat "$session/$1.txt" 2>/dev/null || true; }
# One key through the seat's keyboard, as the user's keyboard sends it: down|up|tap X-KEYCODE.
key() { "$fixture" key "$session" "$1" "$2" || fail "key $1 $2 did not reach the compositor"; }
# The pill's X window (through Xwayland), when it is shown.
pill_window() {
    xwininfo -root -tree 2>/dev/null |
        awk '/"Nelvo": \("nelvo"/ { print $1 }' |
        while read -r id; do
            xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable" && echo "$id"
        done | head -n 1
}
# On sway, the focused window's rectangle in sway's layout and its app_id: "X Y WIDTH HEIGHT APP_ID".
sway_focused() {
    swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def focused(node):
    if node.get("focused"):
        return node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = focused(child)
        if found:
            return found
node = focused(json.load(sys.stdin)) or {}
r = node.get("rect", {})
print(r.get("x", -1), r.get("y", -1), r.get("width", 0), r.get("height", 0), node.get("app_id"))'
}
