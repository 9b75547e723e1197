#!/usr/bin/python3
# A GTK window with a menu bar, for the tests of what the trigger's own key events do in the
# focused application. Every key event the window receives becomes a line of DIR/menubar-keys.txt:
# "press NAME" or "release NAME", NAME being the key's symbol, or its key code when it has none.
# DIR/menubar-ready.txt appears once the window has the focus.
import sys
import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

folder = sys.argv[1]
keys = open(f"{folder}/menubar-keys.txt", "w", encoding="utf-8", buffering=1)


def key(_widget, event):
    name = Gdk.keyval_name(event.keyval) if event.keyval else None
    kind = "press" if event.type == Gdk.EventType.KEY_PRESS else "release"
    keys.write(f"{kind} {name or event.hardware_keycode}\n")
    return False


def focused(*_):
    with open(f"{folder}/menubar-ready.txt", "w", encoding="utf-8") as f:
        f.write("yes")
    return False


window = Gtk.Window(title="Nelvo menu bar")
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
bar = Gtk.MenuBar()
file_item = Gtk.MenuItem.new_with_mnemonic("_File")
menu = Gtk.Menu()
menu.append(Gtk.MenuItem.new_with_mnemonic("_Close"))
file_item.set_submenu(menu)
bar.append(file_item)
box.pack_start(bar, False, False, 0)
box.pack_start(Gtk.Entry(), False, False, 0)
window.add(box)
window.set_default_size(300, 120)
window.connect("key-press-event", key)
window.connect("key-release-event", key)
window.connect("focus-in-event", focused)
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.present()
Gtk.main()
