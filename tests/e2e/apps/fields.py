#!/usr/bin/python3
# A window of text fields in one toolkit, for the application matrix. Each field writes its whole
# text to DIR/<field>.txt on every change; DIR/ready.txt appears once the window is up with the
# first field focused. A test moves the focus by writing "focus <field>" to DIR/command; the
# window answers in DIR/done.txt.
#   fields.py gtk3|gtk4|qt DIR [NAME]
# gtk3: entry, password (an entry with visibility off), view
# gtk4: entry (holding "Notes:"), password (Gtk.PasswordEntry), hidden (an entry with visibility
#       off, holding a secret), empty (a plain entry, empty), view
# qt:   line, password (QLineEdit in Password echo mode), text (QTextEdit)
# NAME is the program's name as the accessibility bus and the window manager see it.
import os
import sys

toolkit, folder = sys.argv[1], sys.argv[2]
name = sys.argv[3] if len(sys.argv) > 3 else f"target-{toolkit}"


def keep(field, text):
    path = f"{folder}/{field}.txt"
    with open(path + ".new", "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.replace(path + ".new", path)


def read_command():
    try:
        with open(f"{folder}/command", encoding="utf-8") as f:
            command = f.read().strip()
    except FileNotFoundError:
        return None
    os.remove(f"{folder}/command")
    return command


# fields: each field's name and the call that gives it the focus.
def obey(fields, present):
    command = read_command()
    if command is None:
        return True
    verb, _, field = command.partition(" ")
    if verb == "focus" and field in fields:
        present()
        fields[field]()
    keep("done", command)
    return True


def gtk3():
    import gi

    gi.require_version("Gtk", "3.0")
    from gi.repository import GLib

    GLib.set_prgname(name)
    from gi.repository import Gtk

    # GTK 3's accessibility bridge serves each client on a private connection of its own, out of
    # sight of a monitor on the accessibility bus, unless the process is an AT-SPI client itself.
    # Being one changes what the bridge serves nothing else: the test can then see who reads what.
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    Atspi.init()
    window = Gtk.Window(title=name)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    entry = Gtk.Entry()
    password = Gtk.Entry()
    password.set_visibility(False)
    view = Gtk.TextView()
    for field, widget in (("entry", entry), ("password", password)):
        widget.connect("changed", lambda e, f=field: keep(f, e.get_text()))
        box.pack_start(widget, False, False, 0)
    buffer = view.get_buffer()
    buffer.connect("changed", lambda b: keep("view", b.get_text(b.get_start_iter(),
                                                                 b.get_end_iter(), True)))
    box.pack_start(view, True, True, 0)
    window.add(box)
    window.set_default_size(500, 300)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    window.present()
    entry.grab_focus()
    fields = {"entry": entry.grab_focus, "password": password.grab_focus, "view": view.grab_focus}
    GLib.timeout_add(300, lambda: keep("ready", "yes") or False)
    GLib.timeout_add(50, lambda: obey(fields, window.present))
    Gtk.main()


def gtk4():
    import gi

    gi.require_version("Gtk", "4.0")
    from gi.repository import GLib

    GLib.set_prgname(name)
    from gi.repository import Gtk

    app = Gtk.Application(application_id=None)

    def activate(_):
        window = Gtk.ApplicationWindow(application=app, title=name)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        # GTK 4 shows an entry with visibility off as a plain one; only the characters it shows
        # for what is typed tell them apart, so an empty plain entry is taken for a password
        # field, and the entry dictated into holds some text already.
        entry = Gtk.Entry(text="Notes:")
        password = Gtk.PasswordEntry()
        hidden = Gtk.Entry(text="hunter2")  # a secret already typed; its file stays empty
        hidden.set_visibility(False)
        empty = Gtk.Entry()
        view = Gtk.TextView(vexpand=True)
        for field, widget in (("entry", entry), ("password", password), ("hidden", hidden),
                              ("empty", empty)):
            widget.connect("changed", lambda e, f=field: keep(f, e.get_text()))
            box.append(widget)
        buffer = view.get_buffer()
        buffer.connect("changed", lambda b: keep("view", b.get_text(b.get_start_iter(),
                                                                     b.get_end_iter(), True)))
        box.append(view)
        window.set_child(box)
        window.set_default_size(500, 300)
        def focus_entry():
            entry.grab_focus()
            entry.set_position(-1)  # after "Notes:", not over it

        keep("entry", entry.get_text())
        window.present()
        focus_entry()
        fields = {"entry": focus_entry, "password": password.grab_focus,
                  "hidden": hidden.grab_focus, "empty": empty.grab_focus,
                  "view": view.grab_focus}
        GLib.timeout_add(300, lambda: keep("ready", "yes") or False)
        GLib.timeout_add(50, lambda: obey(fields, window.present))

    app.connect("activate", activate)
    app.run([name])


def qt():
    from PyQt6.QtCore import QTimer
    from PyQt6.QtWidgets import QApplication, QLineEdit, QTextEdit, QVBoxLayout, QWidget

    app = QApplication([name])
    app.setApplicationName(name)
    window = QWidget()
    window.setWindowTitle(name)
    layout = QVBoxLayout(window)
    line = QLineEdit()
    password = QLineEdit()
    password.setEchoMode(QLineEdit.EchoMode.Password)
    text = QTextEdit()
    line.textChanged.connect(lambda t: keep("line", t))
    password.textChanged.connect(lambda t: keep("password", t))
    text.textChanged.connect(lambda: keep("text", text.toPlainText()))
    for widget in (line, password, text):
        layout.addWidget(widget)
    window.resize(500, 300)
    window.show()
    window.activateWindow()
    line.setFocus()
    fields = {"line": line.setFocus, "password": password.setFocus, "text": text.setFocus}

    def present():
        window.raise_()
        window.activateWindow()

    QTimer.singleShot(300, lambda: keep("ready", "yes"))
    timer = QTimer()
    timer.timeout.connect(lambda: obey(fields, present))
    timer.start(50)
    app.exec()


{"gtk3": gtk3, "gtk4": gtk4, "qt": qt}[toolkit]()
