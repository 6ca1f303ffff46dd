"""What the window shows, pixel for pixel: kestrel in a window on an Xvfb of
its own (scaled by 2) viewing a scripted server on 127.0.0.1 that sends a
whole picture and then, spaced apart, small changes in distant corners (a
Raw box, RRE boxes over it and elsewhere), each shown on its own. The
window's pixels, read with xwd, must be the viewer's snapshot of its screen
scaled by 2; then, once the window is resized to one scale, the same
picture at scale 1 in the middle with black margins."""
import os
import shutil
import subprocess
import threading
import time
import unittest

from kestrel_testkit import scratch, xservers
from kestrel_testkit.pngread import read_png
from kestrel_testkit.processes import Processes
from kestrel_testkit.rfb import RRE, TRUE_COLOUR_8, raw_rect, rect, u32, u8, u16, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import end_the_wait, kestrel_binary
from kestrel_testkit.xwdfile import parse_xwd

PROGRAMS = ["Xvfb", "xdotool", "xwd"]
NO_LEAK_CHECK = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))


def whole_picture():
    rows = [[(x + 2 * y) % 256 for x in range(640)] for y in range(480)]
    return update(raw_rect(0, 0, rows))


def rre(x, y, w, h, background, subrects):
    out = rect(x, y, w, h, RRE) + u32(len(subrects)) + u8(background)
    for colour, sx, sy, sw, sh in subrects:
        out += u8(colour) + u16(sx) + u16(sy) + u16(sw) + u16(sh)
    return out


CHANGES = [
    update(raw_rect(3, 5, [[(17 * ((x + y) % 16)) for x in range(40)] for y in range(24)])),
    update(rre(600, 440, 40, 40, 1, [(12, 5, 5, 10, 20)])),
    update(rre(10, 460, 30, 20, 14, []), rre(620, 0, 20, 30, 4, [(2, 0, 0, 5, 5)])),
]


def play(done):
    def run(conn, server):
        conn.sendall(whole_picture())
        for change in CHANGES:
            time.sleep(0.3)  # each change presented on its own
            conn.sendall(change)
        server.frames += 1
        done.set()
    return run


@unittest.skipUnless(all(shutil.which(p) for p in PROGRAMS), "needs " + ", ".join(PROGRAMS))
class WindowPicture(unittest.TestCase):
    def setUp(self):
        self.servers = Processes(grace=2.0)
        self.addCleanup(self.servers.stop_all)
        proc, self.display = xservers.start_with_displayfd(
            self.servers, "Xvfb", ["Xvfb", "-screen", "0", "1400x1100x24", "-nolisten", "tcp"])
        xservers.check_no_tcp(proc, "Xvfb")
        self.tmp = scratch.folder("kestrel-window-picture-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def x(self, *argv):
        return subprocess.run(list(argv), env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, check=True, timeout=20).stdout

    def window_pixels(self, window):
        width, height, rows = parse_xwd(self.x("xwd", "-id", window, "-silent"))
        return width, height, rows

    def find_window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^KESTREL"],
                               env=dict(os.environ, DISPLAY=self.display), capture_output=True,
                               text=True, timeout=10).stdout.split()
        return found[0] if found else None

    def assert_shows(self, rows, shot, scale, left, top, what):
        height, width = len(rows), len(rows[0])
        wrong = []
        for y in range(height):
            for x in range(width):
                sx, sy = (x - left) // scale, (y - top) // scale
                inside = x >= left and y >= top and sx < 640 and sy < 480
                want = shot[sy][sx] if inside else (0, 0, 0)
                if rows[y][x] != want:
                    wrong.append((x, y, rows[y][x], want))
                    if len(wrong) >= 8:
                        break
            if len(wrong) >= 8:
                break
        self.assertEqual(wrong, [], what + ": window pixels (x, y, shown, wanted)")

    def test_the_window_shows_the_screen_and_each_change(self):
        done = threading.Event()
        server = ScriptedServer(play=play(done), ending="stay", pixel_format=TRUE_COLOUR_8)
        snapshot = os.path.join(self.tmp, "screen.png")
        env = dict(os.environ, KESTREL_VIDEO="window", DISPLAY=self.display,
                   KESTREL_SNAPSHOT=snapshot, ASAN_OPTIONS=NO_LEAK_CHECK)
        for name in ("KESTREL", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        viewer = subprocess.Popen([kestrel_binary(), "127.0.0.1::%d" % server.port],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=env)
        self.addCleanup(lambda: viewer.poll() is None and viewer.kill())
        end_the_wait(viewer)
        window = xservers.wait_until("the viewer's window", self.find_window, timeout=20, step=0.1)
        self.assertTrue(done.wait(30), "the server never sent its changes")
        time.sleep(0.5)  # the last change presented
        scaled = self.window_pixels(window)
        self.x("xdotool", "windowsize", window, "700", "500")
        xservers.wait_until("the window at its new size",
                            lambda: self.window_pixels(window)[:2] == (700, 500), timeout=10)
        time.sleep(0.5)  # the whole window drawn anew
        resized = self.window_pixels(window)
        server.finish()
        _, err = viewer.communicate(timeout=20)
        self.assertEqual(viewer.returncode, 0, err)
        width, height, shot = read_png(snapshot)
        self.assertEqual((width, height), (640, 480))
        self.assertEqual(scaled[:2], (1280, 960))
        self.assert_shows(scaled[2], shot, 2, 0, 0, "scaled by 2")
        self.assert_shows(resized[2], shot, 1, 30, 10, "resized to 700 x 500")


if __name__ == "__main__":
    unittest.main()
