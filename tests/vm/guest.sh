#!/bin/sh
# Stage 2 of the vm test: PID 1 of the test machine (scripts/vm/run). Runs every check of the
# boot and gives the verdict through the isa-debug-exit port:
#   the evdev tap and the uinput keyboard (nelvo_vm_tests), first with no udev running (the tap
#   scans /dev/input itself), then again under udev (enumeration and hot-plug through libudev);
#   the package's udev rule for /dev/uinput; one whole dictation through Nelvo in a sway session
#   on those devices (dictation.sh; NELVO_VM_DICTATION=0 leaves it out).
# What it needs comes in /mnt/out/guest.env; logs go to /mnt/out.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8
out=/mnt/out

stamp() { read -r up _ </proc/uptime; echo "[vm ${up}s] $*"; }
finish() {
  stamp "verdict $1"
  # QEMU exits at once with status 2*(value)+1.
  printf "\\$(printf '%03o' $(($1 + 1)))" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
  echo o >/proc/sysrq-trigger
  sleep 10
}

mount -t tmpfs -o mode=0755,size=256m run /run
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=1777 shm /dev/shm
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 vmout $out || finish 20
. $out/guest.env
stamp "stage 2 on $(uname -r)"

# By path: neither has dependencies, and modprobe over 9p is slow under emulation.
modules=/lib/modules/$(uname -r)/kernel/drivers/input
insmod $modules/misc/uinput.ko 2>/dev/null || modprobe uinput || finish 21
insmod $modules/evdev.ko 2>/dev/null || modprobe evdev || finish 21

stamp "evdev and uinput without udev"
"$vm_tests" --gtest_color=no >$out/without-udev.log 2>&1
without=$?
tail -n 4 $out/without-udev.log

# udev as a desktop runs it, with the package's rule for /dev/uinput: keyboards get
# ID_INPUT_KEYBOARD, and hot-plug goes through it.
cp "$source/data/60-nelvo-uinput.rules" /etc/udev/rules.d/
/lib/systemd/systemd-udevd --daemon 2>$out/udevd.log || finish 22
udevadm trigger --action=add --subsystem-match=input --subsystem-match=misc
udevadm settle -t 30
uinput_mode=$(stat -c %G:%a /dev/uinput)
stamp "/dev/uinput under the package's rule: $uinput_mode"
stamp "evdev and uinput under udev"
"$vm_tests" --gtest_color=no >$out/with-udev.log 2>&1
with=$?
tail -n 4 $out/with-udev.log

# The whole dictation unless told not to (NELVO_VM_DICTATION=0). Under emulation the recogniser
# needs 9–19 s of the 20 s Nelvo gives it after the release, more on a loaded machine.
dictation=0
if [ "$dictation_wanted" = 1 ]; then
  stamp "a whole dictation in a sway session"
  out=$out source=$source app=$app keyboard=$keyboard sh "$source/tests/vm/dictation.sh"
  dictation=$?
fi

[ "$uinput_mode" = input:660 ] || finish 3
[ $dictation = 0 ] || finish 4
[ $without = 0 ] || finish 1
[ $with = 0 ] || finish 2
finish 0
