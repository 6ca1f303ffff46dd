#!/usr/bin/env python3
"""Writes the fuzzers' seeds into OUT/stream and OUT/decoder.

Stream seeds, one small one per server message and encoding: mode byte,
piece-size seed byte, then the server's bytes (see server_stream_fuzz.cpp for
the mode bits). Decoder seeds: mode byte, x, y, width, height, then what the
rectangle's data inflates to (see decoder_fuzz.cpp). The Zlib and ZRLE seeds
are built here with zlib and, where Xvfb and x11vnc are installed, recorded
from x11vnc on 127.0.0.1 showing a small painted desktop."""
import socket
import struct
import sys
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "pylib"))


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
cursor = update(rect(2, 1, 10, 3, -239 & 0xFFFFFFFF) + bytes(range(0, 240, 8)) +
                b"\xff\xc0\x81\x40\x3c\x00", rect(0, 0, 0, 0, -239 & 0xFFFFFFFF))
resize_answer = update(rect(1, 0, 640, 480, -308 & 0xFFFFFFFF) + b"\x01" + bytes(3) +
                       u32(0) + u16(0) * 2 + u16(640) + u16(480) + u32(0))
last_rect = (b"\x00\x00\xff\xff" + rect(0, 0, 1, 1, 0) + b"\x10" +
             rect(0, 0, 0, 0, -224 & 0xFFFFFFFF))


# Under /CLIP (mode bit 6 too): cut text in both forms, the extended one's
# length field minus the size of its flags and data.
def extended_cut(flags, data=b""):
    return b"\x03\x00\x00\x00" + u32(-(4 + len(data)) & 0xFFFFFFFF) + u32(flags) + data


CAPS, REQUEST, PEEK, NOTIFY, PROVIDE, TEXT = 1 << 24, 1 << 25, 1 << 26, 1 << 27, 1 << 28, 1
clip_exchange = (extended_cut(CAPS | REQUEST | PEEK | NOTIFY | PROVIDE | TEXT, u32(0)) +
                 extended_cut(NOTIFY | TEXT) + extended_cut(REQUEST | TEXT) + extended_cut(PEEK) +
                 extended_cut(PROVIDE | TEXT, zlib.compress(u32(8) + b"a\r\nb\xe2\x82\xac\x00")))
clip_plain = b"\x03\x00\x00\x00" + u32(6) + b"caf\xe9\r\n"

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
    "cursor": bytes([72, 5]) + cursor + bell,
    "resize_answer": bytes([74, 3]) + extended_desktop_size + resize_answer + raw,
    "clip_exchange": bytes([72, 3]) + clip_exchange + bell,
    "clip_plain_info": bytes([74, 1]) + clip_plain + raw + clip_exchange,
}


# --- Zlib and ZRLE, built here ------------------------------------------------
WHOLE_NUMBERS = 64  # the stream fuzzer's mode bit that reaches these decoders
ZRLE, ZLIB = 16, 6


def put_length(n):
    """A ZRLE run length as its bytes: 255s, then the rest, the length less one."""
    n -= 1
    return b"\xff" * (n // 255) + bytes([n % 255])


def zrle_tiles():
    """One 8 x 4 rectangle of two tiles' worth of kinds: solid, raw, packed
    palettes of 2, 3 and 5 colours, plain runs and palette runs."""
    return [
        b"\x01\x2a",                                       # solid
        b"\x00" + bytes(range(0, 256, 8))[:32],             # raw, 8 x 4
        b"\x02\x11\x33" + bytes([0b10100101, 0x5a, 0xff, 0x00]),
        b"\x03\x11\x22\x33" + bytes([0b00011000, 0x00, 0xaa, 0xaa, 0x55, 0x55, 0x00, 0x00]),
        b"\x05" + bytes([1, 2, 3, 4, 5]) + bytes(range(16)),
        b"\x80\x44" + put_length(20) + b"\x55" + put_length(12),
        b"\x82\x66\x77\x00\x81" + put_length(30) + b"\x00",
        b"\xff" + bytes(range(127)) + b"\x7e\x80" + put_length(31),  # palette of 127
    ]


def compressed(encoding, x, y, w, h, data, compressor):
    packed = compressor.compress(data) + compressor.flush(zlib.Z_SYNC_FLUSH)
    return rect(x, y, w, h, encoding) + u32(len(packed)) + packed


def built_streams():
    """Updates of each kind of tile and of Zlib pixels, on one stream each."""
    zrle_stream, zlib_stream = zlib.compressobj(), zlib.compressobj()
    tiles = zrle_tiles()
    zrle_updates = [update(compressed(ZRLE, 8 * i, 0, 8, 4, t, zrle_stream))
                    for i, t in enumerate(tiles)]
    pixels = bytes((x * 7 + y * 13) & 255 for y in range(20) for x in range(30))
    zlib_update = update(compressed(ZLIB, 2, 3, 30, 20, pixels, zlib_stream))
    big_tile = bytes(range(256)) * 16
    two_tiles = update(compressed(ZRLE, 0, 0, 70, 64, b"\x00" + big_tile + b"\x01\x10",
                                  zrle_stream))
    return {
        "zrle_tiles": bytes([8 | WHOLE_NUMBERS, 3]) + b"".join(zrle_updates),
        "zrle_two_tiles": bytes([9 | WHOLE_NUMBERS, 4]) + two_tiles,
        "zlib_pixels": bytes([8 | WHOLE_NUMBERS, 6]) + zlib_update,
        "zlib_zrle_info": bytes([10 | WHOLE_NUMBERS, 2]) + zlib_update + zrle_updates[0],
    }


def decoder_seed(mode, x, y, w, h, inflated):
    return bytes([mode]) + u16(x) + u16(y) + u16(w) + u16(h) + inflated


def built_decoder_seeds():
    seeds = {"zrle_%d" % i: decoder_seed(1, 0, 0, 8, 4, t) for i, t in enumerate(zrle_tiles())}
    seeds["zrle_colour_panned"] = decoder_seed(1 | 2 | 8 | 16, 10, 5, 8, 4, zrle_tiles()[4])
    seeds["zlib"] = decoder_seed(0, 1, 1, 16, 4, bytes(range(64)))
    seeds["zlib_status_line"] = decoder_seed(4 | 64, 90, 70, 16, 16, bytes(range(256)))
    seeds["zlib_compressed"] = decoder_seed(32, 0, 0, 4, 4, zlib.compress(bytes(16)))
    # Wide pixels (bit 7), the format picked by the seed's size: padded to it.
    for name, mode, inflated, fmt in [
            ("zlib_16_bit", 128, bytes(range(128)), 0),
            ("zrle_3_byte_runs", 129, b"\x80\x11\x22\x33\x07\x44\x55\x66\x17", 1),
            ("zrle_3_byte_palette", 129 | 8, b"\x82\xaa\x00\x00\x00\x00\xaa\x80\x1e\x01", 2),
            ("zrle_4_byte_raw", 129, b"\x00" + bytes(range(128)), 3)]:
        seed = decoder_seed(mode, 0, 0, 8, 4, inflated)
        seeds[name] = seed + bytes((fmt - len(seed)) % 4)
    return seeds


# --- Zlib and ZRLE, recorded from x11vnc --------------------------------------
def u8(v):
    return struct.pack(">B", v)


BGR233 = (u8(0) + bytes(3) + u8(8) + u8(8) + u8(0) + u8(1) + u16(7) + u16(7) + u16(3) +
          u8(0) + u8(3) + u8(6) + bytes(3))  # SetPixelFormat, as "/COLOR" asks


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError("the server closed")
        data += chunk
    return data


def read_update(conn, inflaters):
    """One FramebufferUpdate: its bytes as sent, and each compressed
    rectangle as (encoding, x, y, w, h, what its data inflates to)."""
    while True:
        kind = recv_exact(conn, 1)
        if kind == b"\x00":
            break
        if kind == b"\x02":  # Bell
            continue
        raise ValueError("unexpected server message %d" % kind[0])
    head = recv_exact(conn, 3)
    sent, rects = kind + head, []
    for _ in range(struct.unpack(">H", head[1:])[0]):
        header = recv_exact(conn, 12)
        x, y, w, h, encoding = struct.unpack(">HHHHi", header)
        sent += header
        if encoding not in inflaters:
            raise ValueError("the server sent encoding %d" % encoding)
        length = recv_exact(conn, 4)
        data = recv_exact(conn, struct.unpack(">I", length)[0])
        sent += length + data
        rects.append((encoding, x, y, w, h, inflaters[encoding].decompress(data)))
    return sent, rects


def record_x11vnc():
    """x11vnc's first whole picture in ZRLE and then in Zlib, at 8 bits per
    pixel, of a small desktop; (updates as sent, compressed rectangles)."""
    from kestrel_testkit import xservers
    from kestrel_testkit.processes import Processes
    from kestrel_testkit.rfb import free_low_port
    processes = Processes()
    try:
        _, display = xservers.start_with_displayfd(
            processes, "Xvfb", ["Xvfb", "-screen", "0", "160x120x24", "-nolisten", "tcp"])
        desktop = xservers.Desktop(processes, display)
        desktop.root_colour((47, 111, 159))
        desktop.window(4, 4, [[(x * 4, y * 4, 128) for x in range(60)] for y in range(50)])
        desktop.solid(80, 10, 50, 30, (200, 40, 91))
        desktop.window(20, 70, [[(255 * ((x // 4 + y // 4) % 2),) * 3 for x in range(100)]
                                for y in range(40)])
        desktop.wait_until_shown()
        port = free_low_port()
        vnc = processes.start("x11vnc", ["x11vnc", "-display", display, "-localhost", "-noipv6",
                                         "-rfbport", str(port), "-nopw", "-forever", "-shared",
                                         "-nocursor", "-norc", "-noscr", "-nowf"])
        xservers.check_listens_on_loopback_only(vnc, port, "x11vnc")
        with socket.create_connection(("127.0.0.1", port), timeout=20) as conn:
            recv_exact(conn, 12)
            conn.sendall(b"RFB 003.003\n")
            if recv_exact(conn, 4) != u32(1):
                raise ValueError("x11vnc asks for authentication")
            conn.sendall(b"\x01")
            init = recv_exact(conn, 24)
            width, height = struct.unpack(">HH", init[:4])
            recv_exact(conn, struct.unpack(">I", init[20:])[0])
            conn.sendall(BGR233)
            inflaters = {ZRLE: zlib.decompressobj(), ZLIB: zlib.decompressobj()}
            recorded = []
            for encoding in (ZRLE, ZLIB):
                conn.sendall(b"\x02\x00" + u16(1) + u32(encoding))
                conn.sendall(b"\x03\x00" + u16(0) + u16(0) + u16(width) + u16(height))
                recorded.append(read_update(conn, inflaters))
            return recorded
    finally:
        processes.stop_all()


def recorded_seeds():
    """(stream seeds, decoder seeds) from x11vnc, or none where it cannot run."""
    import shutil
    if not (shutil.which("Xvfb") and shutil.which("x11vnc")):
        print("make_seeds: no Xvfb or x11vnc, so no recorded seeds")
        return {}, {}
    try:
        recorded = record_x11vnc()
    except Exception as e:  # a seed less is no reason to stop fuzzing
        print("make_seeds: recording from x11vnc failed (%s); built seeds only" % e)
        return {}, {}
    stream, decoder = {}, {}
    for (sent, rects), name in zip(recorded, ("zrle", "zlib")):
        stream["x11vnc_" + name] = bytes([8 | WHOLE_NUMBERS, 5]) + sent
        for i, (encoding, x, y, w, h, inflated) in enumerate(rects[:4]):
            decoder["x11vnc_%s_%d" % (name, i)] = decoder_seed(
                (1 if encoding == ZRLE else 0) | 2, x, y, w, h, inflated)
    print("make_seeds: recorded %d updates from x11vnc" % len(recorded))
    return stream, decoder


def write(folder, named):
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in named.items():
        (folder / name).write_bytes(data)


out = Path(sys.argv[1])
seeds.update(built_streams())
decoder_seeds = built_decoder_seeds()
recorded_stream, recorded_decoder = recorded_seeds()
seeds.update(recorded_stream)
decoder_seeds.update(recorded_decoder)
write(out / "stream", seeds)
write(out / "decoder", decoder_seeds)
