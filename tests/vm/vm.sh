#!/bin/sh
# The vm test: boots Debian's kernel under QEMU (scripts/vm/run) and runs tests/vm/guest.sh in it,
# which checks the evdev tap and the uinput keyboard against the kernel's own devices and makes one
# whole dictation through Nelvo in a sway session on them (NELVO_VM_DICTATION=0 leaves that out).
# Usage: vm.sh BUILD_DIR VM_TESTS NELVO KEYBOARD ARTIFACTS
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
out=$5
rm -rf "$out"
mkdir -p "$out"
cat >"$out/guest.env" <<ENV
vm_tests='$(realpath "$2")'
app='$(realpath "$3")'
keyboard='$(realpath "$4")'
dictation_wanted='${NELVO_VM_DICTATION:-1}'
source='$source'
ENV
start=$(date +%s)
status=0
"$source/scripts/vm/run" --out "$out" --share "$source" --share "$build" --timeout 540 --cpus 2 \
  "$here/guest.sh" >"$out/console.log" 2>&1 || status=$?
grep '^\[vm ' "$out/console.log" || true
echo "vm: verdict $status after $(($(date +%s) - start)) s; logs in $out"
if [ $status != 0 ]; then
  for log in without-udev with-udev dictation/nelvo; do
    [ -f "$out/$log.log" ] && { echo "--- $log"; grep -v '^\[ *\(RUN\|OK\) ' "$out/$log.log" | tail -n 60; }
  done
  echo "--- console"; tail -n 30 "$out/console.log"
fi
exit $status
