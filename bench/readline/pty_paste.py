#!/usr/bin/env python3
# Pastes SIZE bytes into PROGRAM on a pseudo-terminal once its "> " prompt
# shows, then a carriage return, and prints the seconds until the program
# reports "GOT SIZE" (everything it echoed is read as it comes, as a
# terminal would).
#   pty_paste.py SIZE PROGRAM [ARG...]
import os
import pty
import select
import sys
import time

size = int(sys.argv[1])
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])


def read_until(token, buf, deadline):
    while token not in buf and time.time() < deadline:
        if select.select([fd], [], [], 0.1)[0]:
            try:
                buf += os.read(fd, 65536)
            except OSError:
                break
    return buf


read_until(b'> ', b'', time.time() + 20)
data = b'x' * size + b'\r'
start = time.time()
sent = 0
out = b''
while sent < len(data):
    readable, writable, _ = select.select([fd], [fd], [], 1)
    if readable:
        out += os.read(fd, 65536)
    if writable:
        sent += os.write(fd, data[sent:sent + 1024])
out = read_until(b'GOT %d' % size, out, time.time() + 120)
elapsed = time.time() - start
os.kill(pid, 9)
if b'GOT %d' % size not in out:
    sys.exit('no answer for %d bytes' % size)
print('%.6f' % elapsed)
