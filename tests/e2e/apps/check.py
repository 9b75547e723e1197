#!/usr/bin/python3
# What the application matrix checks, with the exact text compared byte for byte.
#   check.py row DB
#       the newest history row: "<injectionMethod> <UTF-16 length of the delivered text>"
#   check.py arrived DB FIELD BEFORE [terminal]
#       FIELD (a field's text, or what a terminal received) is BEFORE followed by the newest
#       row's delivered text, with at most one space in front of it; else says what arrived.
#       In a terminal a pasted line break arrives as a carriage return.
#   check.py owner
#       the window that owns the CLIPBOARD selection, as an X window id (0x…), or 0x0 for none
#   check.py reads LOG FROM ADDRESS NELVO_PID TARGET_PID
#       no call from Nelvo to the application TARGET_PID in the accessibility bus monitor's LOG,
#       after its line FROM, read the text of an object that is a password field or has the focus
#       now; prints how many calls from Nelvo to that application the monitor saw (none when
#       they went over a private connection, out of the monitor's sight).
import re
import sqlite3
import sys


def delivered(db):
    row = sqlite3.connect(db).execute(
        "SELECT injectionMethod, COALESCE(cleanedText, rawText) FROM dictation "
        "ORDER BY id DESC LIMIT 1").fetchone()
    if row is None:
        sys.exit("no history row")
    return row


def row(db):
    method, text = delivered(db)
    print(method, len(text.encode("utf-16-le")) // 2)


def arrived(db, field, before, terminal=False):
    method, text = delivered(db)
    try:
        got = open(field, "rb").read()
    except FileNotFoundError:
        got = b""
    start = open(before, "rb").read()
    expected = text.encode()
    if terminal:
        expected = expected.replace(b"\n", b"\r")
    if got in (start + expected, start + b" " + expected):
        return
    new = got[len(start):] if got.startswith(start) else got
    broken = terminal and (b"\r" in new or b"\n" in new) and b"\n" not in text.encode()
    print(("a line break reached the terminal: " if broken else "")
          + f"{new.decode(errors='replace')!r} arrived, {text!r} was delivered by {method}")
    sys.exit(1)


TEXT_READS = {"GetText", "GetTextAtOffset", "GetTextBeforeOffset", "GetTextAfterOffset",
              "GetStringAtOffset", "GetCharacterAtOffset"}


def reads(log, start, address, nelvo_pid, target_pid, allowed=()):
    from gi.repository import Gio, GLib

    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def call(destination, path, interface, method, args=None):
        return bus.call_sync(destination, path, interface, method, args, None,
                             Gio.DBusCallFlags.NONE, 3000, None).unpack()[0]

    pids = {}

    def pid_of(name):
        if name not in pids:
            try:
                pids[name] = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                  GLib.Variant("(s)", (name,)))
            except GLib.Error:
                pids[name] = None
        return pids[name]

    call_line = re.compile(r"^method call .*sender=(\S+) -> destination=(\S+) .*path=([^;]+); "
                           r"interface=([^;]+); member=(\w+)")
    seen = 0
    text_reads = set()
    with open(log, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = call_line.match(line)
            if number <= start or not m:
                continue
            sender, destination, path, interface, member = m.groups()
            if pid_of(sender) != nelvo_pid or pid_of(destination) != target_pid:
                continue
            seen += 1
            if interface == "org.a11y.atspi.Text" and member in TEXT_READS and \
                    member not in allowed:
                text_reads.add((destination, path, member))
    password_role = 40  # ATSPI_ROLE_PASSWORD_TEXT
    focused_bit = 12  # ATSPI_STATE_FOCUSED
    bad = []
    for destination, path, member in sorted(text_reads):
        try:
            role = call(destination, path, "org.a11y.atspi.Accessible", "GetRole")
            states = call(destination, path, "org.a11y.atspi.Accessible", "GetState")
        except GLib.Error as e:
            bad.append(f"{member} on {path}, which could not be looked at: {e.message}")
            continue
        focused = bool(states[0] & (1 << focused_bit))
        if role == password_role or focused:
            bad.append(f"{member} on {path} (role {role}{', focused' if focused else ''})")
    if bad:
        print("Nelvo read the password field: " + "; ".join(bad))
        sys.exit(1)
    print(seen)


def owner():
    import ctypes

    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    print(hex(x11.XGetSelectionOwner(display, x11.XInternAtom(display, b"CLIPBOARD", 0))))


command = sys.argv[1]
if command == "row":
    row(sys.argv[2])
elif command == "arrived":
    arrived(sys.argv[2], sys.argv[3], sys.argv[4], len(sys.argv) > 5 and sys.argv[5] == "terminal")
elif command == "owner":
    owner()
elif command == "reads":
    reads(sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), int(sys.argv[6]),
          sys.argv[7:])
else:
    sys.exit(f"unknown command {command}")
