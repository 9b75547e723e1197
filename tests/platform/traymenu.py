#!/usr/bin/python3
# Reads and clicks a tray item's menu over D-Bus, as a panel would: finds the item through the
# StatusNotifierWatcher, then speaks com.canonical.dbusmenu to its menu.
#   traymenu.py list                 prints "id<TAB>enabled<TAB>label" for each entry
#   traymenu.py click LABEL          clicks the entry with that label
import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def prop(service, path, interface, name):
    reply = bus.call_sync(service, path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", (interface, name)), None,
                          Gio.DBusCallFlags.NONE, 2000, None)
    return reply.unpack()[0]


items = prop("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
             "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
if not items:
    sys.exit("no tray item is registered")
service, _, path = items[0].partition("/")
path = "/" + (path or "StatusNotifierItem")
menu = prop(service, path, "org.kde.StatusNotifierItem", "Menu")
layout = bus.call_sync(service, menu, "com.canonical.dbusmenu", "GetLayout",
                       GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 2000,
                       None).unpack()[1]
entries = []
for child in layout[2]:
    ident, properties, _ = child
    if properties.get("type") == "separator" or not properties.get("visible", True):
        continue
    entries.append((ident, properties.get("enabled", True), properties.get("label", "")))

if sys.argv[1] == "list":
    for ident, enabled, label in entries:
        print(f"{ident}\t{'enabled' if enabled else 'disabled'}\t{label}")
elif sys.argv[1] == "click":
    for ident, _, label in entries:
        if label == sys.argv[2]:
            bus.call_sync(service, menu, "com.canonical.dbusmenu", "Event",
                          GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("i", 0), 0)),
                          None, Gio.DBusCallFlags.NONE, 2000, None)
            break
    else:
        sys.exit(f"no entry {sys.argv[2]!r}")
