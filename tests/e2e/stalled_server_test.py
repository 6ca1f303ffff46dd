"""End to end: the kestrel executable against a server on 127.0.0.1 that stops
reading once the session runs, so that every buffer between the two fills. The
viewer must stay in hand: Alt+Esc ends it at once, and a typed key is either
sent, in order, or refused with the Bell (the Bell shows on a terminal, here a
pseudo-terminal on standard error).

Left to itself the host lets a loopback connection's send buffer grow to
megabytes, so the test runs in a network namespace of its own, with only
loopback in it and 4 KiB socket buffers."""
import os
import pty
import string
import subprocess
import threading
import time
import unittest

from kestrel_testkit.netns import enter_loopback_namespace
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import environment, kestrel_binary

ALT_ESC = b"\x1b\x1b"  # Esc Esc at a terminal
# More keys than the socket buffers, the driver's send queue (64 KiB) and the
# viewer's key queue hold together: 16 bytes of key events each.
TYPED = (string.ascii_lowercase.encode() * 400)[:9000]


def setUpModule():
    try:
        enter_loopback_namespace(socket_buffer=4096)
    except OSError as e:
        raise unittest.SkipTest(str(e))


class Viewer:
    """The viewer, headless, on the server's port; its standard output is
    collected, its standard error is a pseudo-terminal whose Bells are counted."""

    def __init__(self, port):
        master, slave = pty.openpty()
        self.master = master
        self.proc = subprocess.Popen(
            [kestrel_binary(), "127.0.0.1::%d" % port], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=slave,
            env=environment())
        os.close(slave)
        self.stdout = b""
        self.stderr = b""
        self.lock = threading.Lock()
        for fd, name in ((self.proc.stdout.fileno(), "stdout"), (master, "stderr")):
            threading.Thread(target=self._collect, args=(fd, name), daemon=True).start()

    def _collect(self, fd, name):
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                setattr(self, name, getattr(self, name) + chunk)

    def bells(self):
        with self.lock:
            return self.stderr.count(b"\a")

    def wait_for(self, condition, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.02)
        return condition()

    def type(self, keys):
        self.proc.stdin.write(keys)
        self.proc.stdin.flush()

    def end(self, limit=10):
        try:
            return self.proc.wait(limit)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        finally:
            self.proc.stdin.close()
            self.proc.stdout.close()
            os.close(self.master)


class StalledServer(unittest.TestCase):
    def start(self):
        self.reading = threading.Event()
        self.server = ScriptedServer(ending="stay", reading=self.reading)
        viewer = Viewer(self.server.port)
        self.addCleanup(self.reading.set)
        self.assertTrue(viewer.wait_for(lambda: b"Press a key" in viewer.stdout, 10))
        viewer.type(b" ")
        time.sleep(0.3)  # the first request reaches the server, which then reads no more
        viewer.type(TYPED)
        # Once every buffer is full the keys that come after are refused.
        self.assertTrue(viewer.wait_for(lambda: viewer.bells() > 0, 20), "no Bell rang")
        previous, deadline = -1, time.monotonic() + 20
        while viewer.bells() != previous and time.monotonic() < deadline:
            previous = viewer.bells()  # until the last typed key has been taken
            time.sleep(0.5)
        self.assertIsNone(viewer.proc.poll(), "the viewer ended by itself")
        return viewer

    def test_alt_esc_ends_the_viewer_at_once_while_the_server_reads_nothing(self):
        viewer = self.start()
        began = time.monotonic()
        viewer.type(ALT_ESC)
        code = viewer.end()
        took = time.monotonic() - began
        self.assertEqual(code, 0)
        self.assertLess(took, 0.2, "Alt+Esc took %.3f s" % took)

    def test_each_typed_key_is_sent_in_order_or_refused_with_the_bell(self):
        viewer = self.start()
        refused = viewer.bells()
        self.reading.set()
        sent = len(TYPED) - refused
        self.assertTrue(viewer.wait_for(lambda: len(self.server.key_events) >= 2 * sent, 20),
                        "%d of %d key events" % (len(self.server.key_events), 2 * sent))
        viewer.type(ALT_ESC)
        self.assertEqual(viewer.end(), 0)
        self.server.join()
        self.assertIsNone(self.server.error)
        events = self.server.key_events
        presses, releases = events[0::2], events[1::2]
        # (Compared as one truth each: a diff of lists this long takes minutes.)
        self.assertTrue(all(down == 1 for down, _ in presses), "presses at even places")
        self.assertTrue(releases == [(0, key) for _, key in presses], "press, then release")
        keys = iter(TYPED)
        self.assertTrue(all(key in keys for _, key in presses),
                        "the keys that went out are the typed ones, in order")
        self.assertEqual(len(events), 2 * sent, "each typed key sent or refused with the Bell")
        self.assertGreater(self.server.incremental_requests, 0, "requests go on once it reads")


if __name__ == "__main__":
    unittest.main()
