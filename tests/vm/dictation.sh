#!/bin/sh
# Part of the vm test (run by guest.sh, as root, with udev running): one whole dictation through
# the built Nelvo in a headless sway session that reads the machine's real input devices, as a
# user in the input group. The trigger is held on a person's keyboard (a uinput device of the
# test's, which sway and Nelvo both read through evdev); the speech comes through the sound
# server's pipe microphone; the text must arrive in the GTK target window, a native Wayland client.
# Needs: $source, $app, $keyboard; writes its logs to $out/dictation.
out=${out:?}
logs=$out/dictation
mkdir -p "$logs"
stamp() { read -r up _ </proc/uptime; echo "[vm ${up}s] $*"; }
now() { read -r up _ </proc/uptime; echo "$up"; }
fail() {
  stamp "dictation: $*"
  for f in /run/vmd/*.log /run/vmd/sound/*.log /run/vmd/home/nelvo.log; do [ -f "$f" ] && cp "$f" "$logs/"; done
  exit 1
}
# wait_for SECONDS CMD...: by the clock (each process costs a good part of a second under emulation)
wait_for() {
  limit=$(($(now | cut -d. -f1) + $1)); shift
  until "$@"; do
    [ "$(now | cut -d. -f1)" -ge $limit ] && return 1
    sleep 0.2
  done
}

# The user, in the input group as the package's instructions ask (the guest's /etc is its own).
uid=4242
echo "person:x:$uid:$uid::/run/vmd/home:/bin/sh" >>/etc/passwd
echo "person:x:$uid:" >>/etc/group
sed -i "s/^input:x:\([0-9]*\):.*/input:x:\1:person/" /etc/group
run=/run/vmd
mkdir -p $run/home $run/runtime
chmod 700 $run/runtime
chown -R $uid:$uid $run
as_user() { setpriv --reuid=$uid --regid=$uid --init-groups "$@"; }
export XDG_RUNTIME_DIR=$run/runtime HOME=$run/home XDG_CONFIG_HOME=$run/home/.config
export XDG_DATA_HOME=$run/home/.local/share XDG_CACHE_HOME=$run/home/.cache
# Nothing is fetched from outside: the model's address is a closed local port.
export NELVO_MODEL_BASE_URL=http://127.0.0.1:9/

# The person's keyboard exists before sway starts (wlroots 0.15 adds devices present at start
# only once libinput has other news).
mkfifo $run/keys.fifo
chown $uid:$uid $run/keys.fifo
"$keyboard" $run/keys.fifo $run/keys.done >$run/keyboard.log 2>&1 &
wait_for 20 grep -q '^ready' $run/keyboard.log || fail "no keyboard: $(cat $run/keyboard.log)"
udevadm settle -t 20
key() {
  id=$(now)
  echo "$id $1 $2" >$run/keys.fifo
  wait_for 10 grep -qx "$id" $run/keys.done
}

# seatd opens the input devices for sway; sway reads them through libinput.
seatd -u person -g person >$run/seatd.log 2>&1 &
wait_for 20 test -S /run/seatd.sock || fail "seatd did not start"
cat >$run/sway.conf <<CONF
output HEADLESS-1 resolution 1024x600 position 0 0
xwayland enable
focus_follows_mouse no
default_border none
input * xkb_layout us
CONF
chown $uid:$uid $run/sway.conf
as_user env LIBSEAT_BACKEND=seatd WLR_BACKENDS=headless,libinput WLR_RENDERER=pixman \
  sway -c $run/sway.conf >$run/sway.log 2>&1 &
wait_for 90 sh -c "ls $XDG_RUNTIME_DIR | grep -q '^wayland-[0-9]*$'" || fail "sway did not start"
WAYLAND_DISPLAY=$(ls $XDG_RUNTIME_DIR | grep '^wayland-[0-9]*$' | head -n1)
wait_for 30 sh -c "ls $XDG_RUNTIME_DIR/sway-ipc.*.sock" >/dev/null 2>&1 || fail "no sway IPC socket"
SWAYSOCK=$(ls $XDG_RUNTIME_DIR/sway-ipc.*.sock | head -n1)
export WAYLAND_DISPLAY SWAYSOCK XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
stamp "sway up on $WAYLAND_DISPLAY"
# Xwayland's DISPLAY, from sway's environment once its IPC answers.
display_known() {
  [ -s $XDG_RUNTIME_DIR/display ] && return 0
  as_user swaymsg exec "echo \$DISPLAY >$XDG_RUNTIME_DIR/display" >/dev/null 2>&1
  sleep 1
  [ -s $XDG_RUNTIME_DIR/display ]
}
wait_for 60 display_known || fail "no DISPLAY from sway"
DISPLAY=$(cat $XDG_RUNTIME_DIR/display)
export DISPLAY

# WirePlumber gives up without logind's folders to watch; the guest has no logind.
mkdir -p /run/systemd/seats /run/systemd/sessions /run/systemd/users /run/systemd/machines
as_user dbus-daemon --session --fork --address="unix:path=$XDG_RUNTIME_DIR/bus" >/dev/null
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
as_user "$source/scripts/fixture/sound-server" start $run/sound >$run/sound-server.log 2>&1 ||
  fail "no sound server: $(tail -n 5 $run/sound-server.log)"
export PULSE_SERVER="unix:$run/sound/pulse/native"
stamp "sound server up"


as_user espeak-ng -v en-us -s 160 -w $run/speech.wav "meeting at four" &&
  as_user sox -R $run/speech.wav -t raw -r 16000 -e float -b 32 -c 1 $run/speech.raw ||
  fail "no speech"
as_user mkdir -p "$XDG_CONFIG_HOME/nelvo" "$XDG_DATA_HOME/nelvo"
echo '{"trigger":"rightOption","hasOnboarded":true,"soundEnabled":false,"locales":["en-US"]}' \
  >"$XDG_CONFIG_HOME/nelvo/preferences.json"
# The pill without its animations (the desktop's reduced motion, as KDE's setting gives it): drawn
# in software under emulation, they take the time the recogniser needs.
printf '[KDE]\nAnimationDurationFactor=0\n' >"$XDG_CONFIG_HOME/kdeglobals"
chown $uid:$uid "$XDG_CONFIG_HOME/nelvo/preferences.json" "$XDG_CONFIG_HOME/kdeglobals"
as_user env QT_QUICK_BACKEND=software "$app" --debug >$run/home/nelvo.log 2>&1 &
wait_for 240 grep -q "controller: ready=true" $run/home/nelvo.log || fail "Nelvo was not ready"
grep "session:" $run/home/nelvo.log
grep -q "trigger: evdev" $run/home/nelvo.log || fail "the trigger is not read through evdev"
stamp "Nelvo ready"
# The target: a native Wayland GTK window started after Nelvo (whose settings window opens on a
# desktop with no tray), so that sway gives it the focus.
target=$run/target
as_user mkdir -p $target
as_user env GDK_BACKEND=wayland NO_AT_BRIDGE=0 GTK_A11Y=atspi \
  /usr/bin/python3 "$source/tests/platform/target.py" $target >$run/target.log 2>&1 &
wait_for 90 test -f $target/ready.txt || fail "the target window did not start"
stamp "target window up"

# The words wait in the microphone's pipe before the press: nobody reads it until a dictation
# records, and a writer started after the press may, under emulation, only start once the key is
# up again, and then waits for ever on a pipe nobody reads.
(timeout 120 cat $run/speech.raw >$run/sound/mic.fifo; echo $? >$run/feeder.status) &
# Right Alt (Linux key code 100) held for 1.8 s while the words (about 1.2 s) play. The recogniser
# decodes as the buffers come, several times slower than they play under emulation, and Nelvo
# gives it 20 s after the release: the keyboard itself lets go, with no process started between.
key hold "100 1800" || fail "the keyboard did not press"
wait_for 10 grep -q "controller: ■ release" $run/home/nelvo.log || fail "Nelvo saw no release"
released=$(now)
wait_for 10 test -s $run/feeder.status || fail "the microphone's pipe was not read to the end"
[ "$(cat $run/feeder.status)" = 0 ] || fail "the words could not be written to the microphone's pipe"
wait_for 180 test -s $target/entry.txt || fail "nothing reached the target's entry"
arrived=$(now)
# What the history says was delivered is what the window holds (PocketSphinx's English on a short
# synthesised phrase is not the test here).
wait_for 30 grep -q "controller: delivered" $run/home/nelvo.log || fail "Nelvo did not deliver"
delivered=$(sqlite3 "$XDG_DATA_HOME/nelvo/nelvo.sqlite" "SELECT cleanedText FROM dictation ORDER BY id DESC LIMIT 1")
wait_for 20 sh -c "[ \"\$(cat $target/entry.txt)\" = '$delivered' ]"
entry=$(cat $target/entry.txt)
stamp "dictation: the entry holds \"$entry\"; Nelvo delivered \"$delivered\""
stamp "dictation: release to text $(echo "$arrived $released" | awk '{printf "%.2f", $1 - $2}') s (guest clock, under emulation)"
grep -E "timing: (recognition|delivery)|controller: (delivered|■)" $run/home/nelvo.log
cp $run/home/nelvo.log $run/*.log "$logs/" 2>/dev/null
[ -n "$entry" ] && [ "$entry" = "$delivered" ] || fail "the entry holds \"$entry\", Nelvo delivered \"$delivered\""
