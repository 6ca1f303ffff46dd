"""A scripted RFB 3.3 server on 127.0.0.1 for the end-to-end measurements:
it plays one session and notes when each request and key event came."""
import socket
import threading
import time

import rfb

WIDTH, HEIGHT = 640, 480


def frame_bytes():
    pixels = b"".join(rfb.picture_row(WIDTH, row) for row in range(HEIGHT))
    return rfb.update_header(1) + rfb.rect_header(0, 0, WIDTH, HEIGHT, 0) + pixels, pixels


class ScriptServer:
    """One session on 127.0.0.1: the handshake for a width x height desktop,
    then, after the first non-incremental request, `play(conn, server)`; then a
    close, unless `keep_open`, in which case the server reads the client's
    messages until the client goes. Requests and key events are noted with
    their times."""

    def __init__(self, play, width=WIDTH, height=HEIGHT, keep_open=False):
        self.play = play
        self.width, self.height = width, height
        self.keep_open = keep_open
        self.listener = rfb.listen_low_port()
        self.port = self.listener.getsockname()[1]
        self.frames = 0
        self.started = self.played = self.ended = None
        self.requests = 0
        self.incremental_requests = 0
        self.request_times = []
        self.key_times = []
        self.error = None
        self.conn = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _client_messages(self, conn, until_full_request):
        while True:
            kind = rfb.recv_exact(conn, 1)[0]
            if kind == 0:
                rfb.recv_exact(conn, 19)
            elif kind == 2:
                header = rfb.recv_exact(conn, 3)
                rfb.recv_exact(conn, 4 * int.from_bytes(header[1:3], "big"))
            elif kind == 3:
                body = rfb.recv_exact(conn, 9)
                self.requests += 1
                self.request_times.append(time.monotonic())
                if body[0]:
                    self.incremental_requests += 1
                elif until_full_request:
                    return
            elif kind == 4:
                rfb.recv_exact(conn, 7)
                self.key_times.append(time.monotonic())
            else:
                raise ValueError("client message %d" % kind)

    def _drain(self, conn):
        try:
            self._client_messages(conn, False)
        except (EOFError, ConnectionResetError, OSError):
            self.ended = time.monotonic()

    def _run(self):
        try:
            self.listener.settimeout(60)
            conn, _ = self.listener.accept()
            conn.settimeout(None)
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.conn = conn
            with conn:
                conn.sendall(b"RFB 003.003\n")
                rfb.recv_exact(conn, 12)
                conn.sendall(rfb.u32(1))
                rfb.recv_exact(conn, 1)
                conn.sendall(rfb.server_init(self.width, self.height, b"stream"))
                self._client_messages(conn, True)
                drain = threading.Thread(target=self._drain, args=(conn,), daemon=True)
                drain.start()
                self.started = time.monotonic()
                self.play(conn, self)
                self.played = time.monotonic()
                if not self.keep_open:
                    conn.shutdown(socket.SHUT_WR)
                drain.join()
        except Exception as e:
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

    def join(self, timeout):
        self.thread.join(timeout)

    def rate(self):
        return self.frames / (self.ended - self.started)


def stream_for(frame, seconds):
    """Whole frames, one after another, for the given time."""
    def play(conn, server):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            conn.sendall(frame)
            server.frames += 1
    return play
