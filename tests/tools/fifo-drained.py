#!/usr/bin/python3
"""Exits 0 when the named pipe holds nothing more for its reader, 1 while it still holds data.

A test that plays speech into the sound server's pipe microphone waits for this before letting
go of the trigger: the pipe keeps up to a second of audio after the writer is done, and on a busy
machine the server reads it late, so a fixed wait can end a dictation in the middle of a word.
A microphone of scripts/fixture/sound-server plays what it read in real time: while a sound is
still on its way to the recording, the file NAME.sounding beside the pipe NAME.fifo exists, and
the pipe does not count as drained.
A pipe nobody reads any more counts as drained: what it held is gone.
"""
import fcntl
import os
import struct
import sys
import termios

try:
    fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
except OSError:
    sys.exit(0)
try:
    waiting = struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
finally:
    os.close(fd)
sounding = os.path.exists(os.path.splitext(sys.argv[1])[0] + ".sounding")
sys.exit(0 if waiting == 0 and not sounding else 1)
