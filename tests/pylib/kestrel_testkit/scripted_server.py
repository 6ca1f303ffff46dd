"""A scripted RFB 3.3 server on 127.0.0.1 for end-to-end tests and
measurements of the viewer.

Each server message is sent only after the client message that asks for it:
the version after the connection, the security type after the client's
version, ServerInit after ClientInit, and the scripted updates after the first
(non-incremental) FramebufferUpdateRequest, which the viewer sends only once
its 15-second wait has ended. Every client message is noted, requests and key
events with the time they came."""
import socket
import struct
import threading
import time

from kestrel_testkit.rfb import (CLIENT_LENGTHS, KEY_EVENT, POINTER_EVENT, SET_DESKTOP_SIZE,
                                 SET_ENCODINGS, UPDATE_REQUEST, listen_low_port,
                                 parse_set_desktop_size, server_init, u32)


class ScriptedServer:
    """Plays one session. What follows the first non-incremental request is
    either `after_request`, bytes the server sends and then closes
    (`ending` "fin" or "rst") or keeps the connection open until the client
    goes ("stay"; "drain" keeps what the client sends from then on unparsed,
    read as fast as it comes); or `play(conn, server)`, a function that
    writes to the connection itself while the client's messages are read and
    noted as they come, after which the server closes ("fin") or waits for
    the client to go ("stay", which finish() ends)."""

    def __init__(self, width=640, height=480, name=b"scripted", after_request=b"",
                 ending="fin", security=1, close_after=None, chunks=None, chunk_pause=0.0,
                 version=b"RFB 003.003\n", listener=None, challenge=None, result=0,
                 security_delay=0.0, play=None, pixel_format=bytes(16),
                 accept_timeout=30, timeout=60, reading=None, after_security=b""):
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
        seconds between the client's version and the security type.
        `timeout`: seconds a read or write on the connection may take (None: no limit).
        `reading`: a threading.Event; once the first request has been answered
        the server reads nothing while it is clear (a server that has stopped
        reading), and goes on reading once it is set.
        `after_security`: bytes sent right behind the security type (the
        reason that follows a type 0, say)."""
        self.width, self.height, self.name = width, height, name
        self.after_request = after_request
        self.play = play
        self.ending = ending
        self.security = security
        self.close_after = close_after
        self.chunks = chunks
        self.chunk_pause = chunk_pause
        self.pixel_format = pixel_format
        self.accept_timeout, self.timeout = accept_timeout, timeout
        self.sent = 0
        self.closed_at = None  # time.monotonic() when the server ended the connection
        self.version = version
        self.reading = reading
        self.challenge = challenge
        self.result = result
        self.security_delay = security_delay
        self.after_security = after_security
        self.response = None
        self.listener = listener or listen_low_port()
        self.port = self.listener.getsockname()[1]
        self.received = bytearray()  # everything the client sent
        self.key_events = []         # (down, keysym)
        self.key_times = []          # time.monotonic() of each key event
        self.pointer_events = []     # (time.monotonic(), mask, x, y)
        self.desktop_sizes = []      # SetDesktopSize requests: (width, height, screens)
        self.requests = 0            # FramebufferUpdateRequests, incremental or not
        self.incremental_requests = 0
        self.request_times = []
        self.frames = 0              # counted by `play`
        self.started = self.played = None  # around `play`
        self.ended = None            # when the client's side ended, noted beside `play`
        self.conn = None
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
        if kind == SET_ENCODINGS:  # header, then 4 bytes per encoding
            header = self._recv_exact(conn, 3)
            count = struct.unpack(">H", header[1:3])[0]
            return kind, header + self._recv_exact(conn, 4 * count)
        if kind == SET_DESKTOP_SIZE:  # header, then 16 bytes per screen
            header = self._recv_exact(conn, 7)
            body = header + self._recv_exact(conn, 16 * header[5])
            self.desktop_sizes.append(parse_set_desktop_size(body))
            return kind, body
        if kind not in CLIENT_LENGTHS:
            raise ValueError("client message type %d not understood" % kind)
        body = self._recv_exact(conn, CLIENT_LENGTHS[kind] - 1)
        if kind == KEY_EVENT:
            self.key_events.append((body[0], struct.unpack(">I", body[3:7])[0]))
            self.key_times.append(time.monotonic())
        if kind == POINTER_EVENT:
            self.pointer_events.append(
                (time.monotonic(), body[0]) + struct.unpack(">HH", body[1:5]))
        if kind == UPDATE_REQUEST:
            self.requests += 1
            self.request_times.append(time.monotonic())
            if body[0] == 1:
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

    def _read_until_client_goes(self, conn):
        try:
            while True:
                self._client_message(conn)
        except (EOFError, ConnectionResetError, OSError):
            self.ended = time.monotonic()

    def _play(self, conn):
        """`play` writes while the client's messages are read beside it."""
        reader = threading.Thread(target=self._read_until_client_goes, args=(conn,),
                                  daemon=True)
        reader.start()
        self.started = time.monotonic()
        self.play(conn, self)
        self.played = time.monotonic()
        if self.ending == "fin":
            self._end(conn)
        reader.join()

    def _run(self):
        try:
            self.listener.settimeout(self.accept_timeout)
            conn, _ = self.listener.accept()
            conn.settimeout(self.timeout)
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.conn = conn
            with conn:
                try:
                    self._send(conn, self.version)
                    self._recv_exact(conn, 12)
                    time.sleep(self.security_delay)
                    self._send(conn, u32(self.security) + self.after_security)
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
                    self._send(conn, server_init(self.width, self.height, self.name,
                                                 self.pixel_format))
                    while True:
                        kind, body = self._client_message(conn)
                        if kind == UPDATE_REQUEST and body[0] == 0:
                            break
                    if self.play is not None:
                        self._play(conn)
                        return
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
                while self.ending != "drain":
                    if self.reading is not None:
                        self.reading.wait()
                    self._client_message(conn)
                while True:
                    chunk = conn.recv(1 << 20)
                    if not chunk:
                        return
                    self.received += chunk
        except (EOFError, ConnectionResetError, BrokenPipeError):
            pass
        except Exception as e:  # reported by the test
            self.error = e
        finally:
            self.listener.close()

    def finish(self):
        """Closes the server's side of a session kept open; the client then ends."""
        if self.conn is not None:
            try:
                self.conn.shutdown(socket.SHUT_WR)
            except OSError:
                pass

    def join(self, timeout=10):
        self.thread.join(timeout)

    def rate(self):
        """Frames `play` sent per second, until the client's side ended."""
        return self.frames / (self.ended - self.started)
