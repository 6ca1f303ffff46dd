"""End to end: keys typed while a server floods the viewer with whole-screen
Raw frames reach the server between frames, and Esc Esc ends the viewer in
the middle of the flood. The server streams frames for as long as the test
lasts (up to a cap far beyond what the test needs) and notes how many it had
sent when each key event came; nothing here is timed."""
import os
import socket
import struct
import subprocess
import threading
import time
import unittest

from kestrel_testkit import xservers
from kestrel_testkit.processes import Processes
from kestrel_testkit.rfb import listen_low_port, rect, server_init, u32, update
from kestrel_testkit.viewer import kestrel_binary

WIDTH, HEIGHT = 640, 480
FRAME = update(rect(0, 0, WIDTH, HEIGHT, 0) + bytes(range(256)) * (WIDTH * HEIGHT // 256))
CAP = 20000  # frames: minutes of flood; the viewer reads a few thousand a second


class FloodServer:
    """Whole frames after the first non-incremental request, until the
    client goes or `stop_after_keys` key events (down and up) have come and
    `frames_after` more frames have gone out; then a close."""

    def __init__(self, stop_after_keys, frames_after=20, frame=FRAME):
        self.listener = listen_low_port()
        self.port = self.listener.getsockname()[1]
        self.stop_after_keys = stop_after_keys
        self.frames_after = frames_after
        self.frame = frame
        self.frames = 0
        self.keys = []            # (down, keysym, frames sent when it came)
        self.flooding = threading.Event()
        self.client_gone = False
        self.error = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    @staticmethod
    def _recv_exact(conn, n):
        out = b""
        while len(out) < n:
            chunk = conn.recv(n - len(out))
            if not chunk:
                raise EOFError
            out += chunk
        return out

    def _read_client(self, conn, full_request):
        lengths = {0: 19, 3: 9, 4: 7, 5: 5}
        try:
            while True:
                kind = self._recv_exact(conn, 1)[0]
                if kind == 2:
                    count = struct.unpack(">H", self._recv_exact(conn, 3)[1:3])[0]
                    self._recv_exact(conn, 4 * count)
                    continue
                body = self._recv_exact(conn, lengths[kind])
                if kind == 3 and body[0] == 0:
                    full_request.set()
                if kind == 4:
                    self.keys.append((body[0], struct.unpack(">I", body[3:7])[0], self.frames))
        except (EOFError, OSError):
            self.client_gone = True

    def _run(self):
        try:
            self.listener.settimeout(30)
            conn, _ = self.listener.accept()
            with conn:
                conn.sendall(b"RFB 003.003\n")
                self._recv_exact(conn, 12)
                conn.sendall(u32(1))
                self._recv_exact(conn, 1)
                conn.sendall(server_init(WIDTH, HEIGHT, b"flood"))
                full_request = threading.Event()
                reader = threading.Thread(target=self._read_client, args=(conn, full_request),
                                          daemon=True)
                reader.start()
                if not full_request.wait(30):
                    raise RuntimeError("no full-screen request")
                stop_at = None
                try:
                    while self.frames < CAP and not self.client_gone:
                        if self.frame is None:  # pieces of one stream, then an end
                            if self.frames >= len(self.pieces):
                                break
                            conn.sendall(self.pieces[self.frames])
                        else:
                            conn.sendall(self.frame)
                        self.frames += 1
                        if self.frames == 10:
                            self.flooding.set()
                        if stop_at is None and len(self.keys) >= self.stop_after_keys:
                            stop_at = self.frames + self.frames_after
                        if stop_at is not None and self.frames >= stop_at:
                            break
                    conn.shutdown(socket.SHUT_WR)
                except OSError:  # the client went first
                    pass
                reader.join(30)
        except Exception as e:  # reported by the test
            self.error = e
        finally:
            self.flooding.set()
            self.listener.close()


class Viewer:
    """kestrel, headless or in a window, answering its prompts and the wait."""

    def __init__(self, port, env=None):
        environment = dict(os.environ, KESTREL_VIDEO="headless")
        environment.pop("KESTREL_SNAPSHOT", None)
        environment.update(env or {})
        self.proc = subprocess.Popen([kestrel_binary()], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=environment)
        self.proc.stdin.write(b"127.0.0.1\n%d\n0\n" % port)
        self.proc.stdin.flush()
        self.output = b""
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return
            before = b"Press a key to continue" in self.output
            self.output += chunk
            if not before and b"Press a key to continue" in self.output:
                self.type(b" ")  # ends the 15-second wait

    def type(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def finish(self, timeout=60):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            code = None
        err = self.proc.stderr.read()
        self.reader.join(10)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            stream.close()
        return code, err


class KeysDuringAFlood(unittest.TestCase):
    def test_typed_keys_arrive_between_frames_in_order(self):
        server = FloodServer(stop_after_keys=6)
        viewer = Viewer(server.port)
        self.assertTrue(server.flooding.wait(30))
        for key in (b"a", b"b", b"\r"):
            viewer.type(key)
            time.sleep(0.05)
        code, err = viewer.finish()
        server.thread.join(30)
        self.assertIsNone(server.error)
        self.assertEqual(code, 0, err)
        self.assertEqual([(d, k) for d, k, _ in server.keys],
                         [(1, 0x61), (0, 0x61), (1, 0x62), (0, 0x62), (1, 0xFF0D), (0, 0xFF0D)])
        # Each key came while frames were still pouring in, and the viewer
        # read every frame sent after the last one (the server's close came
        # only after them, and the viewer ended with it).
        for _, _, frames in server.keys:
            self.assertGreaterEqual(frames, 10)
            self.assertLess(frames, CAP)
        self.assertLess(server.frames, CAP)

    def test_a_key_arrives_between_rows_of_one_tall_rectangle(self):
        # One rectangle 65535 rows high (42 MB), sent a piece of 64 rows at a
        # time: the key must reach the server before the rectangle has ended.
        rows = 65535
        head = update(rect(0, 0, WIDTH, rows, 0))
        piece = bytes(range(256)) * (WIDTH * 64 // 256)
        pieces = [head] + [piece] * (rows // 64) + [piece[:WIDTH * (rows % 64)]]
        server = FloodServer(stop_after_keys=2, frames_after=len(pieces) + 1, frame=None)
        server.pieces = pieces
        viewer = Viewer(server.port)
        self.assertTrue(server.flooding.wait(30))
        viewer.type(b"k")
        code, err = viewer.finish()
        server.thread.join(30)
        self.assertIsNone(server.error)
        self.assertEqual(code, 0, err)
        self.assertEqual([(d, k) for d, k, _ in server.keys], [(1, 0x6B), (0, 0x6B)])
        self.assertLess(server.keys[0][2], len(pieces))

    def test_esc_esc_ends_the_viewer_during_the_flood(self):
        server = FloodServer(stop_after_keys=1 << 30)
        viewer = Viewer(server.port)
        self.assertTrue(server.flooding.wait(30))
        viewer.type(b"\x1b\x1b")
        code, err = viewer.finish()
        server.thread.join(30)
        self.assertIsNone(server.error)
        self.assertEqual(code, 0, err)
        self.assertTrue(server.client_gone)
        self.assertLess(server.frames, CAP)
        self.assertEqual(server.keys, [])


@unittest.skipUnless(os.path.exists("/usr/bin/Xvfb") and os.path.exists("/usr/bin/xdotool"),
                     "needs Xvfb and xdotool")
class KeysDuringAFloodInAWindow(unittest.TestCase):
    def setUp(self):
        # A display number of its own, taken once the server takes clients: a
        # number merely free when looked at may be another test's a moment later.
        processes = Processes()
        self.addCleanup(processes.stop_all)
        _, self.display = xservers.start_with_displayfd(
            processes, "Xvfb", ["Xvfb", "-screen", "0", "1024x768x24", "-nolisten", "tcp"])

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True, timeout=20)

    def test_window_keys_arrive_between_frames_and_alt_esc_ends_it(self):
        server = FloodServer(stop_after_keys=1 << 30)
        # SDL's D-Bus connection and the X libraries it unloads at its end keep
        # a little memory the leak checker of a sanitizer build would report:
        # not the viewer's, so not looked for in this one run.
        env = {"KESTREL_VIDEO": "window", "DISPLAY": self.display,
               "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
        viewer = Viewer(server.port, env=env)
        self.assertTrue(server.flooding.wait(30))
        found = None
        deadline = time.monotonic() + 20
        while not found and time.monotonic() < deadline:
            found = self.xdotool("search", "--name", "KESTREL").stdout.split()
            time.sleep(0.1)
        if not found:
            viewer.type(b"\x1b\x1b")
            self.fail("no KESTREL window: %r" % (viewer.finish()[1],))
        window = found[0]
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--window", window, "x")
        deadline = time.monotonic() + 20
        while len(server.keys) < 2 and time.monotonic() < deadline and not server.client_gone:
            time.sleep(0.05)
        self.xdotool("key", "--window", window, "alt+Escape")
        code, err = viewer.finish()
        server.thread.join(30)
        self.assertIsNone(server.error)
        self.assertEqual(code, 0, err)
        self.assertEqual([(d, k) for d, k, _ in server.keys], [(1, 0x78), (0, 0x78)])
        self.assertGreaterEqual(server.keys[0][2], 10)
        self.assertTrue(server.client_gone)
        self.assertLess(server.frames, CAP)


if __name__ == "__main__":
    unittest.main()
