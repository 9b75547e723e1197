#!/usr/bin/python3
# A GTK window to type into: an entry, a password entry and a multi-line view. Each writes its
# text to DIR/<name>.txt on every change. The entry has the focus. A test steers it by writing
# one command to DIR/command: "focus entry", "clear entry" (emptied, and focused), "focus
# password", "focus view", "focus button" (a control that takes no text), "fullscreen" (with the
# entry focused), "unfullscreen", "hide" or "show".
import os
import sys
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib  # noqa: E402

GLib.set_prgname("nelvo-target")  # its window class, and the name of its desktop entry
from gi.repository import Gtk  # noqa: E402

folder = sys.argv[1]


def keep(name, text):
    with open(f"{folder}/{name}.txt", "w", encoding="utf-8") as f:
        f.write(text)


window = Gtk.Window(title="Nelvo target")
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
entry = Gtk.Entry()
entry.connect("changed", lambda e: keep("entry", e.get_text()))
password = Gtk.Entry()
password.set_visibility(False)
password.connect("changed", lambda e: keep("password", e.get_text()))
view = Gtk.TextView()
view.get_buffer().connect(
    "changed", lambda b: keep("view", b.get_text(b.get_start_iter(), b.get_end_iter(), True)))
box.pack_start(entry, False, False, 0)
box.pack_start(password, False, False, 0)
button = Gtk.Button(label="Nothing to type into")
box.pack_start(view, True, True, 0)
box.pack_start(button, False, False, 0)  # last, so that Tab still goes from password to view
window.add(box)
window.set_default_size(400, 300)
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.present()
entry.grab_focus()
GLib.timeout_add(300, lambda: keep("ready", "yes") or False)


def obey():
    try:
        with open(f"{folder}/command", encoding="utf-8") as f:
            command = f.read().strip()
    except FileNotFoundError:
        return True
    os.remove(f"{folder}/command")
    if command == "focus entry":
        window.present()
        entry.grab_focus()
    elif command == "clear entry":
        window.present()
        entry.set_text("")
        entry.grab_focus()
    elif command == "focus password":
        window.present()
        password.grab_focus()
    elif command == "focus view":
        window.present()
        view.grab_focus()
    elif command == "focus button":
        window.present()
        button.grab_focus()
    elif command == "fullscreen":
        window.fullscreen()
        window.present()
        entry.grab_focus()
    elif command == "unfullscreen":
        window.unfullscreen()
    elif command == "hide":
        window.hide()
    elif command == "show":
        window.show_all()
        window.present()
        entry.grab_focus()
    keep("done", command)
    return True


GLib.timeout_add(50, obey)
Gtk.main()
