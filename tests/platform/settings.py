#!/usr/bin/python3
# Works Nelvo's settings window as assistive technology does, over AT-SPI.
#   settings.py press NAME   presses a control named NAME (a sidebar row, a button), showing first
#   settings.py has NAME     succeeds when something showing is named NAME
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)


def nodes(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        yield node
        for i in range(node.get_child_count()):
            yield from nodes(node.get_child_at_index(i), depth + 1)
    except Exception:  # a node that went away while being read
        return


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except Exception:
        return False


def named(name, only_showing=True):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or (app.get_name() or "").lower() != "nelvo":
            continue
        for node in nodes(app):
            if (node.get_name() or "") == name and (showing(node) or not only_showing):
                yield node


command = sys.argv[1]
if command == "dump":  # for a failing test's log
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and (app.get_name() or "").lower() == "nelvo":
            for node in nodes(app):
                print(node.get_role_name(), repr(node.get_name()), "showing" if showing(node) else "")
    sys.exit(0)
name = sys.argv[2]
if command == "has":
    sys.exit(0 if any(True for _ in named(name)) else 1)
if command == "press":
    # A control scrolled out of view is still pressed, as a screen reader would.
    for node in sorted(named(name, False), key=lambda n: not showing(n)):
        action = node.get_action_iface()
        if action is None:
            continue
        names = [action.get_action_name(i) for i in range(action.get_n_actions())]
        for wanted in ("Press", "Toggle"):
            if wanted in names:
                action.do_action(names.index(wanted))
                sys.exit(0)
    sys.exit(1)
sys.exit(2)
