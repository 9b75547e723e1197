#!/usr/bin/python3
# Runs in a terminal in place of `cat > FILE`: the terminal is put in raw mode, so every byte the
# terminal sends arrives at once and as it is (a Return is a "\r", a failed paste shortcut a
# control character), and is appended to FILE. READY is written once the terminal is raw.
#   term-reader.py FILE READY
import os
import sys
import tty

out, ready = sys.argv[1], sys.argv[2]
tty.setraw(0)
with open(out, "ab", buffering=0) as f:
    with open(ready, "w") as r:
        r.write("yes")
    while True:
        data = os.read(0, 4096)
        if not data:
            break
        f.write(data)
