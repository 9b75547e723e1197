#!/usr/bin/python3
# Prints the role of the object that has the focus in the application with process PID, as
# assistive technology reads it ("entry", "password text", …); fails when that application is
# not on the accessibility bus or shows no focused object. The test's readiness check: a field
# the test focused is only worth dictating into once the application says so on the bus.
#   focused.py PID
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

pid = int(sys.argv[1])


def find(node, depth=0):
    if node is None or depth > 40:
        return None
    states = node.get_state_set()
    if states.contains(Atspi.StateType.FOCUSED):
        return node
    if depth > 0 and not states.contains(Atspi.StateType.VISIBLE):
        return None
    count = node.get_child_count()
    for i in range(min(count, 200)):
        found = find(node.get_child_at_index(i), depth + 1)
        if found:
            return found
    return None


desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    try:
        if app is None or app.get_process_id() != pid:
            continue
        node = find(app)
    except Exception:  # an application that went away while being read
        continue
    if node is not None:
        print(node.get_role_name())
        sys.exit(0)
sys.exit(1)
