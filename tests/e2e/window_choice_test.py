"""The viewer left to choose between a window and a headless screen: a window
on a display that is there, and on a stale DISPLAY (nothing listening at that
display number) or one that never answers (an X server that takes the
connection and is stopped) the "no window" note and a headless run, never a
window drawn off screen where nobody sees it, nor a viewer that hangs."""
import os
import shutil
import socket
import subprocess
import threading
import time
import unittest

from kestrel_testkit import xservers
from kestrel_testkit.palette import pc_colour
from kestrel_testkit.pngread import read_png
from kestrel_testkit.processes import Processes
from kestrel_testkit.rfb import rect, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import Run

PICTURE = update(rect(0, 0, 2, 1, 0) + bytes([255, 255]))
CHOOSE = {"KESTREL_VIDEO": "auto", "WAYLAND_DISPLAY": ""}
# In the sanitizer build: SDL loads Xlib itself and unloads it at the end, and
# what Xlib leaves allocated then lies in a library that is gone, which no
# suppression can name. Without a window the leak check stays on.
NO_LEAK_CHECK = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))


def x_server_at(number):
    """Whether an X server answers at display :number (its socket in the file
    system or in the abstract namespace)."""
    for address in ("/tmp/.X11-unix/X%d" % number, "\0/tmp/.X11-unix/X%d" % number):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            try:
                s.connect(address)
                return True
            except OSError:
                pass
    return False


class WindowChoice(unittest.TestCase):
    def test_a_stale_display_gives_the_note_and_a_headless_run(self):
        number = xservers.free_display()
        self.assertFalse(x_server_at(number))
        server = ScriptedServer(after_request=PICTURE, ending="fin")
        run = Run(server.port, env=dict(CHOOSE, DISPLAY=":%d" % number))
        self.addCleanup(shutil.rmtree, run.tmp, True)
        server.join()
        errors = run.stderr.decode(errors="replace")
        self.assertEqual(run.code, 0, errors)
        self.assertIn("kestrel: no window (DISPLAY=:%d cannot be opened" % number, errors)
        self.assertNotIn("XDG_RUNTIME_DIR", errors, "SDL went on to try a Wayland display")
        self.assertEqual(run.lines()[-1], "Server disconnected!")
        _, _, rows = read_png(run.snapshot)
        self.assertEqual(rows[0][:3], [pc_colour(15), pc_colour(15), pc_colour(0)])

    def test_a_display_that_never_answers_gives_the_note_and_a_headless_run(self):
        # An X server that takes connections and never replies, as a stopped one does.
        number = xservers.free_display()
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        path = "/tmp/.X11-unix/X%d" % number
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(path)
        self.addCleanup(os.unlink, path)
        self.addCleanup(listener.close)
        listener.listen(8)
        taken = []
        stop = threading.Event()

        def accept_and_say_nothing():
            listener.settimeout(0.1)
            while not stop.is_set():
                try:
                    taken.append(listener.accept()[0])
                except socket.timeout:
                    pass
            for conn in taken:
                conn.close()
        acceptor = threading.Thread(target=accept_and_say_nothing)
        acceptor.start()
        self.addCleanup(acceptor.join)
        self.addCleanup(stop.set)

        server = ScriptedServer(after_request=PICTURE, ending="fin")
        start = time.monotonic()
        run = Run(server.port, env=dict(CHOOSE, DISPLAY=":%d" % number), timeout=30)
        took = time.monotonic() - start
        self.addCleanup(shutil.rmtree, run.tmp, True)
        server.join()
        errors = run.stderr.decode(errors="replace")
        self.assertEqual(run.code, 0, errors)
        self.assertTrue(taken, "the viewer never tried the display")
        self.assertIn("kestrel: no window (DISPLAY=:%d does not answer within 3 seconds)"
                      % number, errors)
        self.assertLess(took, 15)
        self.assertEqual(run.lines()[-1], "Server disconnected!")
        _, _, rows = read_png(run.snapshot)
        self.assertEqual(rows[0][:3], [pc_colour(15), pc_colour(15), pc_colour(0)])

    def test_a_display_that_is_there_gets_the_window(self):
        processes = Processes()
        self.addCleanup(processes.stop_all)
        _, display = xservers.start_with_displayfd(
            processes, "Xvfb", ["Xvfb", "-nolisten", "tcp", "-screen", "0", "1024x768x24"])
        seen = []
        done = threading.Event()

        def look_for_the_window():
            while not done.is_set() and not seen:
                out = subprocess.run(["xdotool", "search", "--name", "^KESTREL"],
                                     capture_output=True, env={"DISPLAY": display}, timeout=10)
                if out.stdout.strip():
                    seen.append(out.stdout.split()[0])
                time.sleep(0.05)

        watcher = threading.Thread(target=look_for_the_window)
        watcher.start()
        server = ScriptedServer(after_request=PICTURE, ending="stay")
        try:
            run = Run(server.port, keys=b"\x1b\x1b", key_delay=1.5,
                      env=dict(CHOOSE, DISPLAY=display, ASAN_OPTIONS=NO_LEAK_CHECK))
        finally:
            done.set()
            watcher.join()
        self.addCleanup(shutil.rmtree, run.tmp, True)
        server.join()
        errors = run.stderr.decode(errors="replace")
        self.assertEqual(run.code, 0, errors)
        self.assertNotIn("no window", errors)
        self.assertTrue(seen, "no window titled KESTREL appeared on " + display)


if __name__ == "__main__":
    unittest.main()
