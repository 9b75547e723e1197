#!/usr/bin/python3
# Presses a button of a running application through the accessibility bus, as assistive
# technology would: the first push button named NAME anywhere on the desktop.
#   press.py NAME
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, name, depth=0):
    if node is None or depth > 30:
        return None
    try:
        if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == name:
            return node
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), name, depth + 1)
            if found:
                return found
    except Exception:  # an application that went away while being read
        return None
    return None


button = find(Atspi.get_desktop(0), sys.argv[1])
if not button:
    sys.exit(f"no button {sys.argv[1]!r}")
button.get_action_iface().do_action(0)
