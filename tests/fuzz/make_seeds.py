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

# Under /ENCODINGS (mode bit 6), on a 64 x 48 desktop.
copy_rect = update(rect(1, 2, 4, 2, 0) + bytes(range(0, 256, 32)), rect(3, 3, 4, 2, 1) + u16(1) +
                   u16(2), rect(60, 40, 8, 8, 1) + u16(0) + u16(0))
hextile = update(rect(2, 2, 20, 18, 5) +
                 b"\x0e" + b"\x22\x55\x02" + b"\x12\x21" + b"\xff\x00" +  # bg, fg, 2 subrects
                 b"\x00" +  # 4 x 16: the background kept
                 b"\x01" + bytes(range(16 * 2)) +  # raw 16 x 2
                 b"\x18" + b"\x01" + b"\xc8\x10\x00")  # 4 x 2: one coloured subrect
desktop_size = update(rect(0, 0, 32, 24, -223 & 0xFFFFFFFF), rect(0, 0, 1, 1, 0) + b"\xff")
extended_desktop_size = update(rect(0, 0, 80, 60, -308 & 0xFFFFFFFF) + b"\x02" + bytes(3) +
                               (u32(0) + u16(0) * 2 + u16(80) + u16(60) + u32(0)) * 2)
last_rect = (b"\x00\x00\xff\xff" + rect(0, 0, 1, 1, 0) + b"\x10" +
             rect(0, 0, 0, 0, -224 & 0xFFFFFFFF))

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
    "copy_rect": bytes([72, 3]) + copy_rect,
    "copy_rect_panned": bytes([200, 5]) + copy_rect,
    "hextile": bytes([72, 2]) + hextile,
    "hextile_info": bytes([74, 7]) + hextile + raw,
    "desktop_size": bytes([72, 1]) + desktop_size + hextile,
    "extended_desktop_size": bytes([200, 4]) + extended_desktop_size + copy_rect,
    "last_rect": bytes([73, 6]) + last_rect + bell,
}

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
for name, data in seeds.items():
    (out / name).write_bytes(data)
