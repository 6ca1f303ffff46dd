"""A scripted RFB 3.3 server on 127.0.0.1 for end-to-end tests of the viewer.

Each server message is sent only after the client message that asks for it:
the version after the connection, the security type after the client's
version, ServerInit after ClientInit, and the scripted updates after the first
(non-incremental) FramebufferUpdateRequest, which the viewer sends only once
its 15-second wait has ended."""
import socket
import struct
import threading
import time


def u16(v):
    return struct.pack(">H", v)


def u32(v):
    return struct.pack(">I", v)


def server_init(width, height, name):
    return u16(width) + u16(height) + bytes(16) + u32(len(name)) + name


def rect(x, y, w, h, encoding):
    return u16(x) + u16(y) + u16(w) + u16(h) + u32(encoding & 0xFFFFFFFF)


def update(*rectangles):
    return b"\x00\x00" + u16(len(rectangles)) + b"".join(rectangles)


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


def listen_low_port():
    """A listening socket on 127.0.0.1 at a free port the viewer can be told:
    its port prompt takes a signed 16-bit number, so ports stay below 32768."""
    import random
    rng = random.Random()
    for _ in range(200):
        port = rng.randrange(20000, 32000)
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            s.close()
            continue
        s.listen(1)
        return s
    raise RuntimeError("no free port below 32768 on 127.0.0.1")


CLIENT_LENGTHS = {0: 20, 3: 10, 4: 8}  # SetPixelFormat, FramebufferUpdateRequest, KeyEvent


class ScriptedServer:
    """Plays one session. `after_request` is the bytes sent after the first
    non-incremental request; then the server closes (`ending` "fin" or "rst")
    or keeps the connection open until the client goes ("stay")."""

    def __init__(self, width=640, height=480, name=b"scripted", after_request=b"",
                 ending="fin", security=1, close_after=None, chunks=None, chunk_pause=0.0,
                 version=b"RFB 003.003\n", listener=None, challenge=None, result=0,
                 security_delay=0.0):
        """`close_after`: end the connection (as `ending` says, "fin" or "rst")
        once that many bytes of the whole server stream have been sent.
        `chunks`: a function giving the sizes to send `after_request` in, each
        followed by `chunk_pause` seconds; `after_request` may also be an
        iterable of byte strings, sent as they come (for streams too large to hold).
        `listener`: a listening socket on 127.0.0.1 to serve on instead of a
        free port below 32768.
        `challenge`: with security 2, the 16 bytes sent after it; the client's
        response is kept in `response`, answered with the SecurityResult
        `result`, and any result but 0 closes the connection. `security_delay`:
        seconds between the client's version and the security type."""
        self.width, self.height, self.name = width, height, name
        self.after_request = after_request
        self.ending = ending
        self.security = security
        self.close_after = close_after
        self.chunks = chunks
        self.chunk_pause = chunk_pause
        self.sent = 0
        self.closed_at = None  # time.monotonic() when the server ended the connection
        self.version = version
        self.challenge = challenge
        self.result = result
        self.security_delay = security_delay
        self.response = None
        self.listener = listener or listen_low_port()
        self.port = self.listener.getsockname()[1]
        self.received = bytearray()  # everything the client sent
        self.key_events = []         # (down, keysym)
        self.incremental_requests = 0
        self.error = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _recv_exact(self, conn, n):
        out = b""
        while len(out) < n:
            chunk = conn.recv(n - len(out))
            if not chunk:
                raise EOFError("client closed")
            out += chunk
        self.received += out
        return out

    def _client_message(self, conn):
        kind = self._recv_exact(conn, 1)[0]
        if kind == 2:  # SetEncodings: header, then 4 bytes per encoding
            header = self._recv_exact(conn, 3)
            count = struct.unpack(">H", header[1:3])[0]
            return kind, header + self._recv_exact(conn, 4 * count)
        body = self._recv_exact(conn, CLIENT_LENGTHS[kind] - 1)
        if kind == 4:
            self.key_events.append((body[0], struct.unpack(">I", body[3:7])[0]))
        if kind == 3 and body[0] == 1:
            self.incremental_requests += 1
        return kind, body

    class _Closed(Exception):
        pass

    def _end(self, conn):
        self.closed_at = time.monotonic()
        if self.ending == "rst":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
        else:
            conn.shutdown(socket.SHUT_WR)

    def _send(self, conn, data):
        if self.close_after is not None:
            room = self.close_after - self.sent
            if len(data) >= room:
                conn.sendall(data[:room])
                self.sent += room
                self._end(conn)
                raise ScriptedServer._Closed()
        conn.sendall(data)
        self.sent += len(data)

    def _send_after_request(self, conn):
        data = self.after_request
        if not isinstance(data, (bytes, bytearray)):
            for piece in data:
                self._send(conn, piece)
            return
        if self.chunks is None:
            self._send(conn, data)
            return
        pos = 0
        for size in self.chunks(len(data)):
            self._send(conn, data[pos:pos + size])
            pos += size
            if self.chunk_pause:
                time.sleep(self.chunk_pause)
        self._send(conn, data[pos:])

    def _run(self):
        try:
            self.listener.settimeout(30)
            conn, _ = self.listener.accept()
            conn.settimeout(60)
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with conn:
                try:
                    self._send(conn, self.version)
                    self._recv_exact(conn, 12)
                    time.sleep(self.security_delay)
                    self._send(conn, u32(self.security))
                    if self.security == 2 and self.challenge is not None:
                        self._send(conn, self.challenge)
                        self.response = self._recv_exact(conn, 16)
                        self._send(conn, u32(self.result))
                        if self.result != 0:
                            conn.close()
                            return
                    elif self.security != 1:
                        conn.close()
                        return
                    self._recv_exact(conn, 1)  # ClientInit
                    self._send(conn, server_init(self.width, self.height, self.name))
                    while True:
                        kind, body = self._client_message(conn)
                        if kind == 3 and body[0] == 0:
                            break
                    self._send_after_request(conn)
                    if self.ending in ("fin", "rst"):
                        self._end(conn)
                        if self.ending == "rst":
                            return
                except ScriptedServer._Closed:
                    # Closed at an arbitrary point: whatever the client still
                    # sends is kept as it comes, not parsed.
                    if self.ending == "rst":
                        return
                    while True:
                        chunk = conn.recv(65536)
                        if not chunk:
                            return
                        self.received += chunk
                # Keep reading (key events, requests) until the client goes.
                while True:
                    self._client_message(conn)
        except (EOFError, ConnectionResetError, BrokenPipeError):
            pass
        except Exception as e:  # reported by the test
            self.error = e
        finally:
            self.listener.close()

    def join(self, timeout=10):
        self.thread.join(timeout)
