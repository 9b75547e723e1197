#!/usr/bin/python3
# Follows the pill as assistive technology reads it: prints each new label of the pill ("Nelvo.
# Listening.", …) until SECONDS have passed.
#   pill.py SECONDS
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def labels(node, depth=0):
    if node is None or depth > 8:
        return
    try:
        name = node.get_name() or ""
        if name.startswith("Nelvo. "):
            yield name
        for i in range(node.get_child_count()):
            yield from labels(node.get_child_at_index(i), depth + 1)
    except Exception:  # a window that went away while being read
        return


def pill():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and (app.get_name() or "").lower() == "nelvo":
            for label in labels(app):
                return label
    return None


deadline = time.monotonic() + float(sys.argv[1])
last = None
while time.monotonic() < deadline:
    label = pill()
    if label and label != last:
        print(label, flush=True)
        last = label
    time.sleep(0.05)
