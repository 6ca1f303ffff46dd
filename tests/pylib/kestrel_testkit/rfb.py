"""RFB 3.3 as the server side writes it, for scripted servers: field packers,
ServerInit, rectangle headers and FramebufferUpdates, the sizes of the client
messages the viewer sends, and listening sockets on 127.0.0.1 at ports the
viewer's port prompt can take (and above them)."""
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


# Sizes of the client messages of fixed length, type byte included.
SET_PIXEL_FORMAT, SET_ENCODINGS, UPDATE_REQUEST, KEY_EVENT = 0, 2, 3, 4
CLIENT_LENGTHS = {SET_PIXEL_FORMAT: 20, UPDATE_REQUEST: 10, KEY_EVENT: 8}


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
