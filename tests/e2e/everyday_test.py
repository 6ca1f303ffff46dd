"""End to end, the everyday keys and switches in a real window: kestrel on an
Xvfb of its own (the user's display) viewing x11vnc over another Xvfb (the
served display), both on 127.0.0.1, driven with xdotool in the viewer's
window as a keyboard and a mouse would, and checked on the served side (xev
on its root window, its pointer's place) and on the user's screen (xwd),
where openbox manages the windows as a desktop's window manager does.

- "/VIEW": keys, clicks and moves reach nothing; the same keys without it do.
- "/KEYS": Ctrl+Alt+End arrives as Ctrl+Alt+Delete.
- "/MOUSE": the horizontal wheel arrives as buttons 6 and 7 (at Xtigervnc).
- Full screen: Alt+Enter (with "/KEYS") fills the user's screen with the
  picture, its aspect kept, and the pointer lands where it points; Alt+Enter
  again gives the window back; "--fullscreen" starts that way."""
import os
import shutil
import subprocess
import time
import unittest

from kestrel_testkit import xservers
from kestrel_testkit.processes import Processes
from kestrel_testkit.rfb import free_low_port
from kestrel_testkit.window import WindowedViewer
from kestrel_testkit.xservers import KeyWatch, xwd_root
from mouse_test import RootWatch

PROGRAMS = ["Xvfb", "x11vnc", "xev", "stdbuf", "ss", "xdotool", "xsetroot", "xwd", "openbox"]
SERVED = (1024, 768)
USER = (1024, 600)  # wider than 4:3: full screen leaves a margin at each side
P, R = "KeyPress", "KeyRelease"
XK_Control_L, XK_Alt_L, XK_Delete = 0xFFE3, 0xFFE9, 0xFFFF
# The served desktop's colour (magenta under "/COLOR"), nowhere in the margins.
SERVED_ROOT = (200, 20, 160)


class Viewer(WindowedViewer):
    """kestrel in a window on the user's display, active, the pointer over
    it, its first picture in."""

    def __init__(self, test, display, port, args):
        super().__init__(test, display, port, args)
        self.xdotool("windowactivate", "--sync", str(self.window))
        self.xdotool("mousemove", "--window", str(self.window), "20", "20")
        time.sleep(1.0)  # the first picture arrives

    def keys(self, *names):
        for name in names:
            self.xdotool("key", "--delay", "50", name)
            time.sleep(0.05)


class EverydayInAWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        xservers.require_programs(PROGRAMS)
        cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, cls.processes.dir, True)
        cls.addClassCleanup(cls.processes.stop_all)
        cls.served = xservers.start_xvfb(cls.processes, SERVED)
        cls.port = xservers.start_x11vnc(cls.processes, cls.served, "-nocursor", "-noscr", "-nowf",
                                         "-desktop", "everyday")
        subprocess.run(["xsetroot", "-display", cls.served,
                        "-solid", "#%02x%02x%02x" % SERVED_ROOT], check=True, timeout=10)

    def setUp(self):
        xvfb, self.user = xservers.start_with_displayfd(
            self.processes, "Xvfb-user",
            ["Xvfb", "-screen", "0", "%dx%dx24" % USER, "-nolisten", "tcp"])
        self.addCleanup(self.processes.stop, xvfb)
        # A window manager, as on every desktop: full screen is its to give.
        wm = self.processes.start("openbox", ["openbox", "--sm-disable"], display=self.user)
        self.addCleanup(self.processes.stop, wm)
        xservers.wait_until("openbox to manage the screen", lambda: "_NET_SUPPORTING_WM_CHECK" in
                            subprocess.run(["xprop", "-root", "-display", self.user],
                                           capture_output=True, text=True, timeout=10).stdout)
        self.served_pointer_to(900, 700)

    def viewer(self, *args):
        return Viewer(self, self.user, self.port, args)

    def watch(self):
        watch = KeyWatch(self.processes, self.served)
        self.addCleanup(watch.stop)
        return watch

    def served_xdotool(self, *argv):
        return subprocess.run(["xdotool", *argv], env=dict(os.environ, DISPLAY=self.served),
                              capture_output=True, text=True, check=True, timeout=20).stdout

    def served_pointer_to(self, x, y):
        self.served_xdotool("mousemove", str(x), str(y))

    def served_pointer(self):
        return xservers.pointer(self.served)

    def keys_seen(self, watch, count):
        try:
            xservers.wait_until("%d key events on the served display" % count,
                                lambda: len(watch.keys()) >= count, timeout=10)
        except xservers.ServerError:
            pass  # the comparison shows what came
        time.sleep(0.3)  # and nothing more after them
        return watch.keys()

    def test_view_only_sends_no_key_and_no_pointer_event(self):
        typed = ("a", "Return", "ctrl+c", "F5", "Left")
        watch = self.watch()
        v = self.viewer("/VIEW", "/KEYS", "/MOUSE")
        v.keys(*typed)
        v.xdotool("mousemove", "--window", str(v.window), "300", "200", "click", "1",
                  "click", "3", "mousemove", "--window", str(v.window), "310", "210")
        time.sleep(1.0)
        self.assertEqual(watch.keys(), [])
        self.assertEqual(self.served_pointer(), (900, 700), "the served pointer has not moved")
        self.assertEqual(v.end(), 0, v.err)
        # The same without the switch reaches the server: the watch can see it.
        v = self.viewer("/KEYS", "/MOUSE")
        v.keys(*typed)
        v.xdotool("mousemove", "--window", str(v.window), "300", "200")
        self.assertGreaterEqual(len(self.keys_seen(watch, 12)), 12)
        xservers.wait_until("the served pointer to follow",
                            lambda: self.served_pointer() == (300, 200), timeout=5)
        self.assertEqual(v.end(), 0, v.err)

    def test_ctrl_alt_end_arrives_as_ctrl_alt_delete(self):
        watch = self.watch()
        v = self.viewer("/KEYS")
        v.keys("ctrl+alt+End")
        keys = self.keys_seen(watch, 6)
        self.assertEqual(v.end(), 0, v.err)
        self.assertEqual(keys, [(P, XK_Control_L), (P, XK_Alt_L), (P, XK_Delete),
                                (R, XK_Delete), (R, XK_Alt_L), (R, XK_Control_L)])

    def check_full_screen(self, v):
        xservers.wait_until("the window to fill the screen",
                            lambda: v.geometry() == (0, 0, *USER), timeout=10)
        time.sleep(0.5)  # drawn at its new size
        # 640 x 480 scaled to the screen's height: 800 x 600, 112 columns of
        # black at each side.
        width, height, fb = xwd_root(self.user)
        self.assertEqual((width, height), USER)
        margin = (USER[0] - USER[1] * 4 // 3) // 2
        for x in (0, margin - 1, USER[0] - margin, USER[0] - 1):
            self.assertEqual(fb[300][x], (0, 0, 0), "margin column %d" % x)
        for x in (margin, USER[0] // 2, USER[0] - margin - 1):
            self.assertNotEqual(fb[300][x], (0, 0, 0), "picture column %d" % x)
        self.assertNotEqual(fb[0][USER[0] // 2], (0, 0, 0), "the picture's top row")
        self.assertNotEqual(fb[USER[1] - 1][USER[0] // 2], (0, 0, 0), "its bottom row")
        # The pointer over screen pixel (320, 240) and (80, 400).
        for sx, sy in ((320, 240), (80, 400)):
            ux = margin + sx * USER[1] // 480 + 1
            uy = sy * USER[1] // 480 + 1
            v.xdotool("mousemove", str(ux), str(uy))
            xservers.wait_until("the served pointer at %d,%d" % (sx, sy),
                                lambda: self.served_pointer() == (sx, sy), timeout=5)

    def test_alt_enter_toggles_full_screen_with_the_picture_scaled_and_the_pointer_mapped(self):
        watch = self.watch()
        v = self.viewer("/KEYS", "/MOUSE", "/COLOR")
        window = v.geometry()
        self.assertEqual(window[2:], (640, 480))
        v.keys("alt+Return")
        self.check_full_screen(v)
        v.keys("alt+Return")
        xservers.wait_until("the window back", lambda: v.geometry()[2:] == (640, 480), timeout=10)
        v.xdotool("mousemove", "--window", str(v.window), "100", "50")
        xservers.wait_until("the served pointer at 100,50",
                            lambda: self.served_pointer() == (100, 50), timeout=5)
        self.assertEqual(v.end(), 0, v.err)
        self.assertEqual(watch.keys(), [], "Alt+Enter reached the server")

    def test_fullscreen_starts_that_way_and_alt_enter_leaves_it(self):
        v = self.viewer("--fullscreen", "/MOUSE", "/COLOR")
        self.check_full_screen(v)
        v.keys("alt+Return")
        xservers.wait_until("the window back", lambda: v.geometry()[2:] == (640, 480), timeout=10)
        self.assertEqual(v.end(), 0, v.err)

    def test_the_horizontal_wheel_as_buttons_six_and_seven(self):
        # Xtigervnc passes buttons 6 and 7 on to its X display (x11vnc stops at 5).
        xservers.require_programs(["Xtigervnc"])
        port = free_low_port()
        tiger, display = xservers.start_with_displayfd(
            self.processes, "Xtigervnc",
            ["Xtigervnc", "-geometry", "640x480", "-depth", "24", "-interface", "127.0.0.1",
             "-SecurityTypes", "None", "-rfbport", str(port), "-nolisten", "tcp"])
        self.addCleanup(self.processes.stop, tiger)
        xservers.check_listens_on_loopback_only(tiger, port, "Xtigervnc")
        watch = RootWatch(self.processes, display)
        self.addCleanup(watch.stop)
        v = Viewer(self, self.user, port, ("/MOUSE", "/COLOR"))
        v.xdotool("mousemove", "--window", str(v.window), "200", "150")
        time.sleep(0.3)
        # Apart: like the vertical wheel's, the driver's count is what turned
        # since the pointer's last turn, left and right steps adding up.
        for button in ("6", "7", "7"):
            v.xdotool("click", button)
            time.sleep(0.3)
        try:
            xservers.wait_until("six button events", lambda: len(watch.buttons()) >= 6, timeout=5)
        except xservers.ServerError:
            pass  # the comparison shows what came
        self.assertEqual(v.end(), 0, v.err)
        got = [(kind, button) for kind, button, _ in watch.buttons()]
        self.assertEqual(got, [("ButtonPress", 6), ("ButtonRelease", 6)] +
                         [("ButtonPress", 7), ("ButtonRelease", 7)] * 2)
        self.assertEqual({where for _, _, where in watch.buttons()}, {(200, 150)})

    def test_without_either_switch_alt_enter_is_a_key(self):
        v = self.viewer("/MOUSE")
        v.keys("alt+Return")
        time.sleep(0.5)
        self.assertEqual(v.geometry()[2:], (640, 480))
        self.assertEqual(v.end(), 0, v.err)


if __name__ == "__main__":
    unittest.main()
