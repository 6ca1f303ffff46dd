#!/usr/bin/env python3
"""Writes one small seed per server message and encoding for the stream fuzzer.

Each seed is: mode byte, piece-size seed byte, then the server's bytes (see
server_stream_fuzz.cpp for the mode bits)."""
import struct
import sys
from pathlib import Path


def u16(v):
    return struct.pack(">H", v)


def u32(v):
    return struct.pack(">I", v)


def rect(x, y, w, h, enc):
    return u16(x) + u16(y) + u16(w) + u16(h) + u32(enc)


def update(*rects):
    return b"\x00\x00" + u16(len(rects)) + b"".join(rects)


handshake = b"RFB 003.008\n" + u32(1) + u16(64) + u16(48) + bytes(16) + u32(4) + b"desk"
raw = update(rect(1, 2, 4, 2, 0) + bytes(range(0, 256, 32)))
rre = update(rect(3, 3, 10, 10, 2) + u32(2) + b"\x04" + b"\x05" + u16(1) * 2 + u16(2) * 2 +
             b"\xc8" + u16(5) + u16(3) + u16(1) + u16(1))
colour_map = b"\x01\x00" + u16(14) + u16(2) + u16(0) + u16(0x8000) + u16(0xFFFF) + u16(0xFFFF) * 3
bell = b"\x02"
cut_text = b"\x03\x00\x00\x00" + u32(5) + b"clip!"
challenge = bytes(range(16))
server_init = u16(64) + u16(48) + bytes(16) + u32(4) + b"desk"
password = b"RFB 003.003\n" + u32(2) + challenge + u32(0) + server_init
unknown_type = b"\x07"
unknown_encoding = update(rect(0, 0, 1, 1, 16))

seeds = {
    "handshake_raw": bytes([0, 3]) + handshake + raw,
    "handshake_info_debug": bytes([6, 1]) + handshake + rre,
    "security_auth": bytes([0, 9]) + b"RFB 003.003\n" + u32(2),
    "security_error": bytes([0, 9]) + b"RFB 003.003\n" + u32(0) + u32(4) + b"nope",
    "password_raw": bytes([16, 3]) + password + raw,
    "password_refused": bytes([16, 1]) + b"RFB 003.003\n" + u32(2) + challenge + u32(2),
    "password_saved_debug": bytes([36, 5]) + password + rre,
    "raw": bytes([8, 4]) + raw,
    "raw_key": bytes([9, 5]) + raw,
    "rre": bytes([8, 2]) + rre,
    "colour_map": bytes([8, 7]) + colour_map,
    "bell": bytes([8, 0]) + bell + bell,
    "cut_text": bytes([8, 1]) + cut_text + bell,
    "unknown_type": bytes([8, 0]) + unknown_type,
    "unknown_encoding": bytes([10, 0]) + unknown_encoding,
    "mixed": bytes([11, 77]) + raw + rre + colour_map + bell + cut_text + raw,
}

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
for name, data in seeds.items():
    (out / name).write_bytes(data)
