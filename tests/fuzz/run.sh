#!/bin/sh
# Runs one fuzz target for a few seconds from a copy of its seed corpus, in the current folder.
# A crash, a leak, an out-of-memory or a broken expectation fails, leaving the input beside the
# copy (crash-…, leak-…, oom-…) to be added to the seed corpus with the fix.
#   run.sh FUZZER CORPUS SECONDS
set -eu
fuzzer=$1 corpus=$2 seconds=$3
rm -rf corpus crash-* leak-* oom-* timeout-*
mkdir corpus
cp "$corpus"/* corpus/
# The targets write their inputs to files, and the stores sync what they write: on a memory-backed
# folder that costs nothing, so the seconds go to inputs rather than to the disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMPDIR=/dev/shm
    export TMPDIR
fi
ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}" \
    exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    corpus
