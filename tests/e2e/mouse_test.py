"""The pointer end to end: kestrel with "/MOUSE" in a real window, scaled by 2
on an Xvfb of its own, viewing x11vnc over another Xvfb on 127.0.0.1.

xdotool moves, clicks and turns the wheel in the viewer's window; xev on the
root window of the served display must see each button pressed and released
at the desktop position under the viewer's pointer (the status line's rows
less under "/INFO"). Then a flood of thousands of moves a second, made with
the X test extension, runs while keys are typed and xeyes on the served
desktop redraws as the pointer goes by: the viewer must keep up and end
normally (the development build stops on a receive buffer past its bound),
the keys must arrive in order, the served pointer must end where the
viewer's did, and the viewer's last picture must be the server's."""
import ctypes
import os
import re
import shutil
import struct
import subprocess
import time
import unittest

from kestrel_testkit import xservers
from kestrel_testkit.pngread import read_png
from kestrel_testkit.processes import Processes
from kestrel_testkit.window import WindowedViewer
from kestrel_testkit.xservers import xwd_root
from real_server_test import BGR233, server_pixel, true_colour_colours

SERVED = (800, 600)
VIEWER_DISPLAY = (1400, 1100)  # room for a window of 1280 x 960: scale 2
PROGRAMS = ["Xvfb", "x11vnc", "xdotool", "xev", "xeyes", "xsetroot", "xwd", "stdbuf", "ss"]
X11VNC_BIAS = 127
FLOOD_SECONDS = 1.5
FLOOD_RATE = 4000  # moves a second
EYES = (360, 200, 240, 160)  # x, y, width, height of xeyes on the served desktop


class Viewer(WindowedViewer):
    """kestrel in a window on `display`, its keyboard a pipe, its snapshot
    written at its end; where the window shows screen pixels."""

    def __init__(self, test, display, port, args):
        super().__init__(test, display, port, args, snapshot=True)
        self.left, self.top, width, height = self.geometry()
        self.scale = width // 640
        test.assertEqual((width, height), (640 * self.scale, 480 * self.scale))

    def window_point(self, x, y):
        """The place in the window over screen pixel (x, y)."""
        return x * self.scale + self.scale // 2, y * self.scale + self.scale // 2

    def root_point(self, x, y):
        px, py = self.window_point(x, y)
        return self.left + px, self.top + py

    def move_steps(self, x, y):
        """xdotool's words for a move over screen pixel (x, y)."""
        return ["mousemove", "--window", str(self.window), *map(str, self.window_point(x, y))]


class RootWatch:
    """xev on the served display's root window: buttons and keys that reach it."""

    def __init__(self, processes, display):
        self.processes = processes
        self.path = os.path.join(processes.dir, "xev-%d.out" % len(processes.started))
        self.out = open(self.path, "wb")
        self.proc = processes.start("xev", ["stdbuf", "-oL", "xev", "-root", "-event", "button",
                                            "-event", "keyboard", "-event", "property"],
                                    display=display, stdout=self.out)
        marker = "kestrel-ready-%d" % os.getpid()

        def ready():
            subprocess.run(["xsetroot", "-display", display, "-name", marker], check=True,
                           timeout=10)
            return "PropertyNotify" in self.text()
        xservers.wait_until("xev to watch the root window", ready, timeout=10, step=0.2)

    def text(self):
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def events(self):
        """(event, button or keysym, (x, y) or None) in order."""
        found = []
        kind = None
        for line in self.text().splitlines():
            head = line.split(" ", 1)[0]
            if line.startswith(("ButtonPress event", "ButtonRelease event", "KeyPress event",
                                "KeyRelease event")):
                kind, where = head, None
            elif kind:
                place = re.search(r"root:\((-?\d+),(-?\d+)\)", line)
                if place:
                    where = (int(place.group(1)), int(place.group(2)))
                button = re.search(r"button (\d+)", line)
                keysym = re.search(r"keysym (0x[0-9a-f]+)", line)
                if button:
                    found.append((kind, int(button.group(1)), where))
                    kind = None
                elif keysym:
                    found.append((kind, int(keysym.group(1), 16), None))
                    kind = None
        return found

    def buttons(self):
        return [e for e in self.events() if e[0].startswith("Button")]

    def keys(self):
        return [e[:2] for e in self.events() if e[0].startswith("Key")]

    def stop(self):
        self.processes.stop(self.proc)
        self.out.close()


class WindowDump:
    """A window's pixels as xwd reads them, looked up one at a time."""

    def __init__(self, display, window):
        self.data = subprocess.run(["xwd", "-id", str(window), "-silent", "-display", display],
                                   capture_output=True, check=True, timeout=20).stdout
        h = struct.unpack(">25I", self.data[:100])
        header_size, self.width, self.height, byte_order = h[0], h[4], h[5], h[7]
        bits_per_pixel, self.line, ncolors = h[11], h[12], h[19]
        if bits_per_pixel != 32 or h[2] != 2:
            raise AssertionError("the viewer's display is not a 32-bit Z pixmap")
        self.image = header_size + 12 * ncolors
        self.order = "little" if byte_order == 0 else "big"
        self.masks = h[14:17]

    def at(self, x, y):
        at = self.image + y * self.line + 4 * x
        v = int.from_bytes(self.data[at:at + 4], self.order)
        return tuple((v & m) >> ((m & -m).bit_length() - 1) for m in self.masks)


class XTest:
    """Pointer moves made with the X test extension, as fast as asked."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise AssertionError("cannot open display " + display)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)

    def flush(self):
        self.x11.XFlush(self.dpy)

    def close(self):
        self.x11.XSync(self.dpy, 0)
        self.x11.XCloseDisplay(self.dpy)


class MouseOverX11vnc(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        xservers.require_programs(PROGRAMS)
        p = cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, p.dir, True)
        cls.addClassCleanup(p.stop_all)
        cls.served = xservers.start_xvfb(p, SERVED)
        cls.viewer_display = xservers.start_xvfb(p, VIEWER_DISPLAY, "Xvfb-viewer")
        subprocess.run(["xsetroot", "-display", cls.served, "-solid", "#2f6f9f"], check=True,
                       timeout=10)
        cls.port = xservers.start_x11vnc(p, cls.served, "-nocursor", "-desktop", "kestrel-mouse")

    def served_pointer(self):
        return xservers.pointer(self.served)

    def test_buttons_and_wheel_reach_the_desktop_where_the_pointer_is(self):
        watch = RootWatch(self.processes, self.served)
        self.addCleanup(watch.stop)
        viewer = Viewer(self, self.viewer_display, self.port, ["/mouse", "/INFO"])
        self.assertEqual(viewer.scale, 2)
        # (button, screen x, screen y) in the viewer; the desktop is 16 rows higher.
        clicks = [(1, 150, 146), (3, 200, 166), (2, 250, 186), (4, 300, 206), (5, 310, 216),
                  (1, 639, 479), (1, 0, 16)]
        steps = []
        for button, x, y in clicks:
            steps += [*viewer.move_steps(x, y), "sleep", "0.1", "click", str(button),
                      "sleep", "0.1"]
        # Over the status line a click sends nothing.
        steps += [*viewer.move_steps(100, 8), "sleep", "0.1", "click", "1", "sleep", "0.1"]
        viewer.xdotool(*steps)
        expected = []
        for button, x, y in clicks:
            expected += [(kind, button, (x, y - 16)) for kind in ("ButtonPress", "ButtonRelease")]
        xservers.wait_until("the clicks to reach the served display",
                            lambda: len(watch.buttons()) >= len(expected), timeout=5)
        time.sleep(0.3)  # time for anything more to show up
        self.assertEqual(watch.buttons(), expected)
        self.assertEqual(viewer.end(), 0, viewer.err)
        self.assertNotIn(b"No mouse driver found", viewer.out)

    def test_a_flood_of_moves_keeps_the_picture_and_the_keys_in_step(self):
        geometry = "%dx%d+%d+%d" % (EYES[2:] + EYES[:2])
        eyes = self.processes.start("xeyes", ["xeyes", "-geometry", geometry], display=self.served)
        self.addCleanup(self.processes.stop, eyes)
        watch = RootWatch(self.processes, self.served)
        self.addCleanup(watch.stop)
        viewer = Viewer(self, self.viewer_display, self.port, ["/COLOR", "/MOUSE"])
        typed = b"kestrelmouse"
        xtest = XTest(self.viewer_display)
        moves = 0
        sent = 0
        start = time.monotonic()
        try:
            while time.monotonic() - start < FLOOD_SECONDS:
                for _ in range(40):
                    # Over bare root beside the eyes, so that they follow.
                    x = 20 + (moves * 7) % 300
                    y = 20 + (moves * 13) % 440
                    xtest.move(*viewer.root_point(x, y))
                    moves += 1
                xtest.flush()
                # The keys spread over the flood, through the viewer's keyboard.
                due_keys = int((time.monotonic() - start) / FLOOD_SECONDS * len(typed)) + 1
                if min(due_keys, len(typed)) > sent:
                    viewer.type(typed[sent:due_keys])
                    sent = min(due_keys, len(typed))
                time.sleep(max(0.0, start + moves / FLOOD_RATE - time.monotonic()))
            elapsed = time.monotonic() - start
            viewer.type(typed[sent:])
            final = (123, 321)
            xtest.move(*viewer.root_point(*final))
        finally:
            xtest.close()
        rate = moves / elapsed
        self.assertGreater(rate, 2000, "the flood was only %d moves a second" % rate)

        xservers.wait_until("the served pointer to follow the viewer's",
                            lambda: self.served_pointer() == final, timeout=5)
        xservers.wait_until("the typed keys to arrive", lambda: len(watch.keys()) >= 2 * len(typed),
                            timeout=5)
        self.assertEqual(watch.keys(), [(kind, key) for key in typed
                                        for kind in ("KeyPress", "KeyRelease")])
        # The served desktop is still now; the viewer must come to show it.
        time.sleep(0.5)
        _, _, framebuffer = xwd_root(self.served)
        colours = true_colour_colours()
        cache = {}

        def drawn(rgb):
            if rgb not in cache:
                cache[rgb] = colours[server_pixel(rgb, BGR233, X11VNC_BIAS)]
            return cache[rgb]
        # Every pixel of the eyes, a grid elsewhere.
        points = [(x, y) for y in range(0, 480, 16) for x in range(0, 640, 16)]
        points += [(x, y) for y in range(EYES[1], EYES[1] + EYES[3])
                   for x in range(EYES[0], EYES[0] + EYES[2])]

        def window_in_step():
            shown = WindowDump(viewer.display, viewer.window)
            return all(shown.at(*viewer.window_point(x, y)) == drawn(framebuffer[y][x])
                       for x, y in points)
        xservers.wait_until("the viewer's window to show the served desktop", window_in_step,
                            timeout=60, step=0.5)
        code = viewer.end()
        self.assertEqual(code, 0, viewer.err)
        self.assertEqual(watch.buttons(), [], "moves only")
        width, height, shot = read_png(viewer.snapshot)
        self.assertEqual((width, height), (640, 480))
        wrong = [(x, y, framebuffer[y][x], shot[y][x], drawn(framebuffer[y][x]))
                 for y in range(480) for x in range(640) if shot[y][x] != drawn(framebuffer[y][x])]
        self.assertEqual(wrong[:8], [], "%d pixels differ after %d moves (%d a second)"
                         % (len(wrong), moves, rate))


if __name__ == "__main__":
    unittest.main()
