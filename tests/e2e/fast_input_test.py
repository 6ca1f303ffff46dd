"""Standard input faster than the viewer sends keys: what it has not taken yet
waits in the kernel (the pipe, the terminal), not in the viewer's memory, and
a paste at a terminal still reaches the server whole and in order.

    PYTHONPATH=tests/pylib KESTREL_BIN=build/dev/app/kestrel \
        python3 tests/e2e/fast_input_test.py --measure [SECONDS]

prints the peak resident memory of an idle viewer and of one fed 50 MB
through a pipe for that long (default 20 seconds), and how much of the 50 MB
it took in meanwhile."""
import os
import pty
import subprocess
import sys
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from kestrel_testkit.processes import status_kib
from kestrel_testkit.rfb import rect, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import kestrel_binary

PICTURE = update(rect(0, 0, 2, 1, 0) + bytes([255, 255]))
# In the sanitizer build freed memory is held back for a while to catch late
# uses, which would show as growth here: none is held back.
HEADLESS = dict(os.environ, KESTREL_VIDEO="headless", ASAN_OPTIONS=":".join(filter(None, [
    os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=0", "thread_local_quarantine_size_kb=0"])))
WAIT_LINE = b"Press a key to continue"


def peak_rss_kib(pid):
    try:
        return status_kib(pid, "VmHWM")
    except (OSError, KeyError, ValueError):  # it has just ended
        return 0


class Output(threading.Thread):
    """Everything a descriptor gives until its end, kept as it comes."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd = fd
        self.data = b""
        self.start()

    def run(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:  # a terminal whose other side has gone
                return
            if not chunk:
                return
            self.data += chunk

    def wait_for(self, marker, timeout=20):
        deadline = time.monotonic() + timeout
        while marker not in self.data and time.monotonic() < deadline:
            time.sleep(0.01)
        return marker in self.data


FIRST_REQUEST = bytes([3, 0, 0, 0, 0, 0, 2, 128, 1, 224])


def key_events(client_bytes):
    """The keysyms of the key-down events the client sent after its first
    request (key events and requests only; a message cut short at the end
    is left out)."""
    i = client_bytes.index(FIRST_REQUEST) + len(FIRST_REQUEST)
    keys = []
    sizes = {3: 10, 4: 8}
    while i < len(client_bytes):
        kind = client_bytes[i]
        if kind not in sizes:
            raise AssertionError("unexpected client message %d at %d" % (kind, i))
        if i + sizes[kind] > len(client_bytes):
            break
        if kind == 4 and client_bytes[i + 1] == 1:
            keys.append(int.from_bytes(client_bytes[i + 4:i + 8], "big"))
        i += sizes[kind]
    return keys


def pipe_run(seconds, total):
    """A viewer whose standard input is a pipe that is fed `total` bytes of
    typing (as fast as the viewer takes them) for `seconds` after its wait
    has ended. Gives (peak RSS in KiB, bytes written into the pipe, keys
    the server received)."""
    server = ScriptedServer(after_request=PICTURE, ending="drain")
    viewer = subprocess.Popen([kestrel_binary(), "127.0.0.1::%d" % server.port],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=HEADLESS)
    out = Output(viewer.stdout.fileno())
    written = [0]
    try:
        if not out.wait_for(WAIT_LINE):
            raise AssertionError("the viewer never reached its wait: %r" % out.data)
        viewer.stdin.write(b" ")
        viewer.stdin.flush()

        def type_fast():
            chunk = b"abcdefghijklmnopqrstuvwxyz0123456789 " * 1771  # about 64 KiB
            try:
                while written[0] < total:
                    n = os.write(viewer.stdin.fileno(), chunk[:total - written[0]])
                    written[0] += n
            except OSError:  # the viewer has gone
                pass

        if total:
            threading.Thread(target=type_fast, daemon=True).start()
        peak = 0
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            peak = max(peak, peak_rss_kib(viewer.pid))
            time.sleep(0.02)
        peak = max(peak, peak_rss_kib(viewer.pid))
    finally:
        viewer.terminate()
        viewer.wait()
        server.join(5)
    return peak, written[0], len(key_events(bytes(server.received)))


class FastInput(unittest.TestCase):
    def test_50_megabytes_on_a_pipe_leave_the_memory_as_it_was(self):
        with ThreadPoolExecutor(max_workers=2) as pool:
            idle_run = pool.submit(pipe_run, 3, 0)
            fed_run = pool.submit(pipe_run, 3, 50_000_000)
            (idle, _, _), (fed, _, keys) = idle_run.result(), fed_run.result()
        self.assertGreater(idle, 0)
        self.assertGreater(keys, 1000, "the viewer sent hardly any of the typing")
        self.assertLess(fed - idle, 1024,
                        "peak RSS %d KiB fed against %d KiB idle" % (fed, idle))

    def test_a_paste_at_a_terminal_reaches_the_server_whole_and_in_order(self):
        # The whole program sends a key a pass, tens of thousands a second,
        # so the paste is kept to 64 KiB here: the host's unit tests paste a
        # megabyte into the terminal itself.
        line = b"".join(bytes([33 + (i * 7) % 94]) for i in range(79)) + b"\r"
        paste = (line * ((64 << 10) // len(line) + 1))[:64 << 10]
        expected = [0xFF0D if b == 13 else b for b in paste]
        server = ScriptedServer(after_request=PICTURE, ending="drain")
        master, slave = pty.openpty()
        viewer = subprocess.Popen([kestrel_binary(), "127.0.0.1::%d" % server.port],
                                  stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                                  env=HEADLESS)
        os.close(slave)
        out = Output(master)
        try:
            self.assertTrue(out.wait_for(WAIT_LINE), out.data)
            os.write(master, b" ")
            time.sleep(0.3)
            start = time.monotonic()
            view = memoryview(paste)
            while view:
                view = view[os.write(master, view[:4096]):]
            # Esc Esc ends the viewer once the paste is through.
            os.write(master, b"\x1b\x1b")
            code = viewer.wait(120)
            took = time.monotonic() - start
        finally:
            if viewer.poll() is None:
                viewer.kill()
                viewer.wait()
            os.close(master)
        server.join(10)
        self.assertEqual(code, 0)
        keys = key_events(bytes(server.received))
        self.assertEqual(len(keys), len(expected), "keys lost or added (%.1f s)" % took)
        self.assertEqual(keys, expected)

    def test_keys_written_before_the_handshake_all_go_out_in_order(self):
        # Far more than the viewer queues, in the pipe before it starts,
        # while the server takes a second over the handshake.
        typed = b"".join(bytes([97 + i % 26]) + (b"\r" if i % 40 == 39 else b"")
                         for i in range(3000))
        expected = [0xFF0D if b == 13 else b for b in typed]
        # A picture that fills the desktop: it is whole, and /EOF ends.
        whole = update(rect(0, 0, 640, 480, 2) + b"\0\0\0\0\x0f")
        server = ScriptedServer(after_request=whole, ending="stay", security_delay=1.0)
        read_end, write_end = os.pipe()
        os.write(write_end, typed)
        os.close(write_end)
        viewer = subprocess.Popen([kestrel_binary(), "/eof", "127.0.0.1::%d" % server.port],
                                  stdin=read_end, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, env=HEADLESS)
        os.close(read_end)
        start = time.monotonic()
        try:
            _, errors = viewer.communicate(timeout=60)
        finally:
            if viewer.poll() is None:
                viewer.kill()
                viewer.wait()
        took = time.monotonic() - start
        server.join(10)
        self.assertEqual(viewer.returncode, 0, errors)
        self.assertEqual(key_events(bytes(server.received)), expected)
        # With "/EOF" the 15-second wait ends at once, the keys still held.
        self.assertLess(took, 10)


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "--measure":
        seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20
        with ThreadPoolExecutor(max_workers=2) as pool:
            idle_run = pool.submit(pipe_run, seconds, 0)
            fed_run = pool.submit(pipe_run, seconds, 50_000_000)
            (idle, _, _), (fed, written, keys) = idle_run.result(), fed_run.result()
        print("peak RSS idle %d KiB, fed 50 MB through a pipe %d KiB (+%d KiB); in %g s "
              "%d bytes went into the pipe and the server received %d keys"
              % (idle, fed, fed - idle, seconds, written, keys))
    else:
        unittest.main()
