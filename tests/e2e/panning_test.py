"""Panning end to end: kestrel in a real window on an Xvfb of its own, viewing
x11vnc over a 1280 x 1024 Xvfb on 127.0.0.1, with "/COLOR /MOUSE /KEYS".

Scroll Lock and End, PgDn, PgDn take the view to the desktop's bottom-right
corner while the served desktop keeps changing (xeyes follows a pointer that
moves all the time): once the desktop is still, the viewer's window and its
last picture must show that corner pixel for pixel, and a click there must
reach xev at its desktop place. Held against the screen's right edge, the
pointer steps the view right. The development build stops on a receive
buffer past its bound, so a run that ends normally kept it."""
import os
import shutil
import subprocess
import threading
import time
import unittest

from kestrel_testkit import xservers
from kestrel_testkit.pngread import read_png
from kestrel_testkit.processes import Processes
from kestrel_testkit.xservers import Desktop, xwd_root
from mouse_test import RootWatch, Viewer, WindowDump
from real_server_test import BGR233, server_pixel, true_colour_colours

SERVED = (1280, 1024)
VIEWER_DISPLAY = (1400, 1100)
PROGRAMS = ["Xvfb", "x11vnc", "xdotool", "xev", "xeyes", "xsetroot", "xwd", "xwud", "stdbuf"]
X11VNC_BIAS = 127
CORNER = (SERVED[0] - 640, SERVED[1] - 480)  # the view's origin at the bottom-right
EYES = (900, 700, 200, 150)  # x, y, width, height of xeyes, inside that corner


class PanningOverX11vnc(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        xservers.require_programs(PROGRAMS)
        p = cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, p.dir, True)
        cls.addClassCleanup(p.stop_all)
        cls.served = xservers.start_xvfb(p, SERVED)
        cls.viewer_display = xservers.start_xvfb(p, VIEWER_DISPLAY, "Xvfb-viewer")
        desktop = Desktop(p, cls.served)
        desktop.root_colour((47, 111, 159))
        # Boxes all over, so that a view at the wrong place shows.
        for i, (x, y) in enumerate([(20, 20), (700, 40), (40, 600), (660, 560), (1180, 940),
                                    (1000, 560), (650, 980), (1230, 600)]):
            rgb = ((i * 80) % 256, (i * 150 + 60) % 256, (255 - i * 30) % 256)
            desktop.solid(x, y, 40 + 7 * i, 30 + 5 * i, rgb)
        desktop.wait_until_shown()
        eyes_geometry = "%dx%d+%d+%d" % (EYES[2:] + EYES[:2])
        p.start("xeyes", ["xeyes", "-geometry", eyes_geometry], display=cls.served)
        cls.port = xservers.start_x11vnc(p, cls.served, "-nocursor", "-desktop",
                                         "kestrel-panning")

    def move_served_pointer(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y)],
                       env=dict(os.environ, DISPLAY=self.served), check=True, timeout=10)

    def test_keys_take_the_view_to_the_corner_while_the_desktop_changes(self):
        watch = RootWatch(self.processes, self.served)
        self.addCleanup(watch.stop)
        viewer = Viewer(self, self.viewer_display, self.port, ["/COLOR", "/MOUSE", "/KEYS"])
        # The served pointer keeps moving, so the eyes redraw through the panning.
        stop = threading.Event()

        def keep_moving():
            i = 0
            while not stop.is_set():
                self.move_served_pointer(20 + (i * 37) % 600, 20 + (i * 53) % 400)
                i += 1
                time.sleep(0.02)
        mover = threading.Thread(target=keep_moving)
        mover.start()
        try:
            viewer.xdotool("mousemove", "--window", str(viewer.window), "320", "240",
                           "key", "--window", str(viewer.window), "Scroll_Lock", "sleep", "0.2",
                           "key", "End", "sleep", "0.2", "key", "Next", "sleep", "0.2",
                           "key", "Next", "sleep", "0.2", "key", "Scroll_Lock")
            time.sleep(1.0)
        finally:
            stop.set()
            mover.join()
        # A click in the panned view lands at its desktop place; it leaves the
        # served pointer there, and the desktop still.
        viewer.xdotool(*viewer.move_steps(100, 200), "sleep", "0.1", "click", "1", "sleep", "0.1")
        expected = [(kind, 1, (CORNER[0] + 100, CORNER[1] + 200))
                    for kind in ("ButtonPress", "ButtonRelease")]
        xservers.wait_until("the click to reach the served display",
                            lambda: len(watch.buttons()) >= 2, timeout=5)
        self.assertEqual(watch.buttons(), expected)
        self.assertEqual([k for k in watch.keys() if k[1] in (0xFF14, 0xFF57, 0xFF56)], [],
                         "Scroll Lock, End and PgDn moved the view and never reached the server")
        time.sleep(0.5)
        _, _, framebuffer = xwd_root(self.served)
        colours = true_colour_colours()
        cache = {}

        def drawn(rgb):
            if rgb not in cache:
                cache[rgb] = colours[server_pixel(rgb, BGR233, X11VNC_BIAS)]
            return cache[rgb]

        def corner(x, y):
            return drawn(framebuffer[CORNER[1] + y][CORNER[0] + x])
        points = [(x, y) for y in range(0, 480, 12) for x in range(0, 640, 12)]

        def window_shows_the_corner():
            shown = WindowDump(viewer.display, viewer.window)
            return all(shown.at(*viewer.window_point(x, y)) == corner(x, y) for x, y in points)
        xservers.wait_until("the window to show the desktop's bottom-right corner",
                            window_shows_the_corner, timeout=60, step=0.5)

        self.assertEqual(viewer.end(), 0, viewer.err)
        width, height, shot = read_png(viewer.snapshot)
        self.assertEqual((width, height), (640, 480))
        wrong = [(x, y, shot[y][x], corner(x, y)) for y in range(480) for x in range(640)
                 if shot[y][x] != corner(x, y)]
        self.assertEqual(wrong[:8], [], "%d pixels differ from the corner" % len(wrong))

    def served_pointer(self):
        return xservers.pointer(self.served)

    def test_a_pointer_held_at_the_right_edge_steps_the_view_right(self):
        watch = RootWatch(self.processes, self.served)
        self.addCleanup(watch.stop)
        viewer = Viewer(self, self.viewer_display, self.port, ["/MOUSE"])
        viewer.xdotool(*viewer.move_steps(639, 200))
        # The served pointer follows the viewer's: once the view has stepped,
        # the same screen place is a desktop place further right.
        xservers.wait_until("the view to step right",
                            lambda: self.served_pointer()[0] >= 639 + 160, timeout=20, step=0.1)
        viewer.xdotool(*viewer.move_steps(300, 200), "sleep", "0.2", "click", "1", "sleep", "0.1")
        xservers.wait_until("the click to reach the served display",
                            lambda: len(watch.buttons()) >= 2, timeout=5)
        (_, _, (x, y)), _ = watch.buttons()
        self.assertEqual(y, 200)
        self.assertGreaterEqual(x - 300, 160)
        self.assertEqual((x - 300) % 160, 0, "the view moves in steps of a quarter screen")
        self.assertEqual(viewer.end(), 0, viewer.err)


if __name__ == "__main__":
    unittest.main()
