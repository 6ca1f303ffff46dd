"""RFB 3.3 as the server side writes it, for scripted servers: field packers,
ServerInit, rectangle headers and FramebufferUpdates, the sizes of the client
messages the viewer sends, and listening sockets on 127.0.0.1 at ports the
viewer's port prompt can take (and above them)."""
import collections
import os
import random
import socket
import struct


def u8(v):
    return struct.pack(">B", v)


def u16(v):
    return struct.pack(">H", v)


def u32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


# A server pixel format of 8 bits true colour (bpp, depth, big endian, true
# colour, maxima 7, 7, 3, shifts 0, 3, 6, padding), like the one the viewer
# asks for. The viewer does not look at the server's format, so scripted
# servers send zeros unless told otherwise.
TRUE_COLOUR_8 = (u8(8) + u8(8) + u8(0) + u8(1) + u16(7) + u16(7) + u16(3) +
                 u8(0) + u8(3) + u8(6) + bytes(3))


def server_init(width, height, name, pixel_format=bytes(16)):
    return u16(width) + u16(height) + pixel_format + u32(len(name)) + name


def rect(x, y, w, h, encoding):
    """A rectangle header; the encoding may be negative (pseudo-encodings)."""
    return u16(x) + u16(y) + u16(w) + u16(h) + u32(encoding)


def update(*rectangles):
    """A FramebufferUpdate of the given rectangles, each its header and data.
    A header alone (`update(rect(...))`) starts an update whose data follows."""
    return b"\x00\x00" + u16(len(rectangles)) + b"".join(rectangles)


# Encodings and pseudo-encodings, as the header's signed 32-bit field.
RAW, COPYRECT, RRE, HEXTILE, ZLIB, ZRLE = 0, 1, 2, 5, 6, 16
DESKTOP_SIZE, LAST_RECT, EXTENDED_DESKTOP_SIZE = -223, -224, -308
CURSOR = -239


def copy_rect(x, y, w, h, src_x, src_y):
    """A CopyRect rectangle: the box at src_x, src_y drawn again at x, y."""
    return rect(x, y, w, h, COPYRECT) + u16(src_x) + u16(src_y)


def raw_rect(x, y, rows):
    """A Raw rectangle of 8-bit pixels, given as rows of values."""
    return rect(x, y, len(rows[0]), len(rows), RAW) + b"".join(bytes(r) for r in rows)


def hextile_rect(x, y, rows):
    """The same 8-bit pixels as a Hextile rectangle, each tile in the smallest
    of the forms a server would choose: solid, one colour on a background,
    coloured subrectangles of one row each, or raw. The background and
    foreground carry over from tile to tile when they stay the same."""
    height, width = len(rows), len(rows[0])
    out = bytearray(rect(x, y, width, height, HEXTILE))
    bg = fg = None
    for ty in range(0, height, 16):
        for tx in range(0, width, 16):
            tile = [r[tx:tx + 16] for r in rows[ty:ty + 16]]
            tile_bg = collections.Counter(p for r in tile for p in r).most_common(1)[0][0]
            runs = []  # (pixel, x, y, w): runs of one row that are not the background
            for sy, r in enumerate(tile):
                sx = 0
                while sx < len(r):
                    end = sx
                    while end < len(r) and r[end] == r[sx]:
                        end += 1
                    if r[sx] != tile_bg:
                        runs.append((r[sx], sx, sy, end - sx))
                    sx = end
            colours = {p for p, _, _, _ in runs}
            raw = sum(len(r) for r in tile)
            if len(runs) > 255 or 3 * len(runs) > raw:
                out.append(1)  # Raw: background and foreground stay as they were
                out += b"".join(bytes(r) for r in tile)
                continue
            sub = 0
            body = bytearray()
            if tile_bg != bg:
                sub |= 2
                body.append(tile_bg)
            if len(runs) > 0 and len(colours) == 1:
                (only,) = colours
                sub |= 8
                if only != fg:
                    sub |= 4
                    body.append(only)
                body.append(len(runs))
                for _, sx, sy, w in runs:
                    body += bytes([sx << 4 | sy, (w - 1) << 4])
            elif runs:
                sub |= 8 | 16
                body.append(len(runs))
                for p, sx, sy, w in runs:
                    body += bytes([p, sx << 4 | sy, (w - 1) << 4])
            out.append(sub)
            out += body
            bg = tile_bg
            if sub & 4:
                fg = next(iter(colours))
            elif sub & 16:
                fg = None  # left unknown after coloured subrectangles
    return bytes(out)


def desktop_size(width, height):
    """The DesktopSize pseudo-rectangle: the desktop now has this size."""
    return rect(0, 0, width, height, DESKTOP_SIZE)


def extended_desktop_size(width, height, reason=0, status=0, screens=1, first=(0, 0)):
    """ExtendedDesktopSize: reason (0 the server's, 1 this client's request,
    2 another client's), status, and that many screens, the first covering
    the desktop with the id and flags `first`, the others ids 1, 2, ..."""
    out = rect(reason, status, width, height, EXTENDED_DESKTOP_SIZE) + u8(screens) + bytes(3)
    for i in range(screens):
        screen_id, flags = first if i == 0 else (i, 0)
        out += u32(screen_id) + u16(0) + u16(0) + u16(width) + u16(height) + u32(flags)
    return out


def parse_set_desktop_size(body):
    """The fields of a SetDesktopSize after its type byte (padding, width,
    height, screen count, padding, screens): (width, height, screens), each
    screen (id, x, y, width, height, flags)."""
    width, height, count = struct.unpack(">xHHBx", body[:7])
    screens = [struct.unpack(">IHHHHI", body[7 + 16 * i:23 + 16 * i]) for i in range(count)]
    return width, height, screens


def last_rect():
    """LastRect: the update ends here, whatever its count said."""
    return rect(0, 0, 0, 0, LAST_RECT)


# Sizes of the client messages of fixed length, type byte included.
SET_PIXEL_FORMAT, SET_ENCODINGS, UPDATE_REQUEST, KEY_EVENT, POINTER_EVENT = 0, 2, 3, 4, 5
SET_DESKTOP_SIZE = 251  # 8 bytes, then 16 for each screen
CLIENT_LENGTHS = {SET_PIXEL_FORMAT: 20, UPDATE_REQUEST: 10, KEY_EVENT: 8, POINTER_EVENT: 6}


def env_base(name, lowest, highest):
    """The number in the environment variable `name`, checked to lie between
    `lowest` and `highest`; None when it is unset or empty."""
    text = os.environ.get(name, "").strip()
    if not text:
        return None
    if not text.isdigit() or not lowest <= int(text) <= highest:
        raise ValueError("%s=%s is no number from %d to %d" % (name, text, lowest, highest))
    return int(text)


def low_ports():
    """The ports the tests choose theirs from: 20000 to 31999, or the 1000
    from KESTREL_TEST_PORT_BASE on (kept below 32768, which the viewer's port
    prompt cannot take)."""
    base = env_base("KESTREL_TEST_PORT_BASE", 1024, 32767)
    if base is None:
        return range(20000, 32000)
    return range(base, min(base + 1000, 32768))


def listen_low_port(backlog=4):
    """A listening socket on 127.0.0.1 at a free port the viewer can be told:
    its port prompt takes a signed 16-bit number, so ports stay below 32768
    (see low_ports)."""
    rng = random.Random()
    ports = low_ports()
    for _ in range(500):
        port = rng.choice(ports)
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            s.close()
            continue
        s.listen(backlog)
        return s
    raise RuntimeError("no free port below 32768 on 127.0.0.1")


def listen_on(port):
    """A listening socket on 127.0.0.1 at the given port."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(1)
    return s


def listen_high_port():
    """A listening socket on 127.0.0.1 at a free port above 32767, one the
    port prompt cannot take but the command line can."""
    for _ in range(200):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("127.0.0.1", 0))
        if s.getsockname()[1] > 32767:
            s.listen(1)
            return s
        s.close()
    raise RuntimeError("no free port above 32767 on 127.0.0.1")


def free_low_port():
    """A port below 32768 that nothing listens on at 127.0.0.1 just now."""
    s = listen_low_port()
    port = s.getsockname()[1]
    s.close()
    return port


def recv_exact(conn, n):
    out = bytearray()
    while len(out) < n:
        chunk = conn.recv(n - len(out))
        if not chunk:
            raise EOFError("peer closed")
        out += chunk
    return bytes(out)
