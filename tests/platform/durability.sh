#!/bin/sh
# The durability tests, in a mount namespace of their own with a 512 kB file system for the full
# disk (the test needs root, as CI has, for the namespace).
#   durability.sh TESTS_BINARY
set -eu
dir=$(mktemp -d)
trap 'rmdir "$dir" 2>/dev/null || true' EXIT
unshare -m sh -c 'mount -t tmpfs -o size=512k nelvo-small "$1" && NELVO_SMALL_FS="$1" "$2"' \
    sh "$dir" "$1"
