#!/usr/bin/env python3
"""Writes a few small session files as seeds for the FBS reader's fuzzer: a
good one holding a whole handshake and an update, and some of the damage a
player meets (a cut block, a huge length, a time going back)."""
import struct
import sys
from pathlib import Path


def u32(v):
    return struct.pack(">I", v)


def block(data, ms):
    pad = b"\0" * (-len(data) % 4)
    return u32(len(data)) + data + pad + u32(ms)


header = b"FBS 001.000\n"
server_init = struct.pack(">HH", 64, 48) + bytes(16) + u32(4) + b"desk"
update = b"\0\0\0\1" + struct.pack(">HHHH", 0, 0, 2, 2) + u32(0) + bytes(4)
good = (header + block(b"RFB 003.003\n", 0) + block(u32(1), 1) + block(server_init, 2) +
        block(update, 40))

seeds = {
    "good": good,
    "end_marker": good + u32(0) + u32(50) + block(b"after", 60),
    "cut": good + u32(100) + b"abc",
    "huge_length": header + u32(0xFFFFFFFF) + u32(0),
    "time_back": header + block(b"a", 10) + block(b"b", 9),
    "not_fbs": b"RFB 003.003\n",
}

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
for name, data in seeds.items():
    (out / name).write_bytes(data)
