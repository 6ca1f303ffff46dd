"""The server's cursor as the window's pointer, end to end: kestrel with
/MOUSE /ENCODINGS in a real window, scaled by 2, on an Xvfb of its own,
viewing Xtigervnc on 127.0.0.1 through the test kit's recording proxy, with
an xterm on the served desktop.

xdotool puts the viewer's pointer over the xterm. The cursor the viewer's
display then shows (read with XFixes) must be the xterm's I-beam as the
served display shows it (read the same way): each pixel twice as large, the
hotspot on the same pixel, the same pixels opaque, each in the colour the
viewer draws for that pixel of the picture; and it must be there, where the
pointer is. The picture must hold no cursor drawn into it: the viewer's
last picture is the served framebuffer (xwd, which never holds the
pointer), while a viewer that does not announce Cursor is sent one drawn
in. Headless, the viewer does not announce Cursor at all."""
import shutil
import subprocess
import time
import unittest

from encodings_test import start_xtigervnc
from kestrel_testkit import xservers
from kestrel_testkit.pngread import read_png
from kestrel_testkit.processes import Processes
from kestrel_testkit.proxy import RecordingProxy
from kestrel_testkit.rfb import CURSOR
from kestrel_testkit.viewer import Run
from kestrel_testkit.xcursor import cursor_image
from kestrel_testkit.xservers import xwd_root
from mouse_test import VIEWER_DISPLAY, Viewer
from real_server_test import BGR233, SCREEN, server_pixel, true_colour_colours

PROGRAMS = ["Xvfb", "Xtigervnc", "xterm", "xdotool", "xsetroot", "xwd", "ss"]
XTIGERVNC_BIAS = 128
XTERM = (100, 80)  # where the xterm's top-left corner lies on the served desktop
OVER_XTERM = (180, 130)  # a screen pixel over its text area
NEAR = 24  # how far around the pointer a drawn cursor is looked for


class ServerCursorOnXtigervnc(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        xservers.require_programs(PROGRAMS)
        p = cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, p.dir, True)
        cls.addClassCleanup(p.stop_all)
        viewer, cls.viewer_display = xservers.start_with_displayfd(
            p, "Xvfb-viewer",
            ["Xvfb", "-screen", "0", "%dx%dx24" % VIEWER_DISPLAY, "-nolisten", "tcp"])
        xservers.check_no_tcp(viewer, "Xvfb-viewer")
        cls.port, cls.served = start_xtigervnc(p, SCREEN, cursor=True)
        subprocess.run(["xsetroot", "-display", cls.served, "-solid", "#2f6f9f"], check=True,
                       timeout=10)
        p.start("xterm", ["xterm", "-geometry", "40x12+%d+%d" % XTERM, "-title", "served-xterm"],
                display=cls.served)
        xservers.wait_until("the xterm to show", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "served-xterm"],
            env={"DISPLAY": cls.served}, capture_output=True).returncode == 0)

    def served_pointer(self):
        return xservers.pointer(self.served)

    def drawn_colour(self):
        table = true_colour_colours()
        return lambda rgb: table[server_pixel(rgb, BGR233, XTIGERVNC_BIAS)]

    def near_pointer(self, picture, framebuffer, x, y):
        """(x, y, drawn, expected) of each pixel around x, y that differs."""
        colour = self.drawn_colour()
        return [(px, py, picture[py][px], colour(framebuffer[py][px]))
                for py in range(y - NEAR, y + NEAR) for px in range(x - NEAR, x + NEAR)
                if picture[py][px] != colour(framebuffer[py][px])]

    def test_the_xterms_i_beam_is_the_windows_pointer_and_no_part_of_the_picture(self):
        proxy = RecordingProxy(self.port)
        self.addCleanup(proxy.stop)
        viewer = Viewer(self, self.viewer_display, proxy.port, ["/MOUSE", "/ENCODINGS", "/COLOR"])
        self.assertEqual(viewer.scale, 2)
        time.sleep(1.0)  # the first picture
        viewer.xdotool(*viewer.move_steps(*OVER_XTERM))
        xservers.wait_until("the served pointer to follow",
                            lambda: self.served_pointer() == OVER_XTERM, timeout=5)
        served = cursor_image(self.served)
        self.assertGreater(served.height, served.width, "an I-beam, taller than wide")

        last = []

        def shown():
            image = cursor_image(self.viewer_display)
            last[:] = [image[:6]]
            size = (2 * served.width, 2 * served.height)
            return image if (image.width, image.height) == size else None
        try:
            image = xservers.wait_until("the viewer's pointer to take the server's shape", shown,
                                        timeout=5)
        except xservers.ServerError as e:
            raise AssertionError("%s: the served cursor %s, the viewer's %s"
                                 % (e, served[:6], last)) from None
        # Where the pointer is, its hotspot on the pixel that points.
        self.assertEqual((image.x, image.y), viewer.root_point(*OVER_XTERM))
        self.assertEqual((image.xhot, image.yhot), (2 * served.xhot + 1, 2 * served.yhot + 1))
        colour = self.drawn_colour()
        wrong = []
        for y in range(image.height):
            for x in range(image.width):
                a, r, g, b = served.pixels[y // 2][x // 2]
                alpha, *rgb = image.pixels[y][x]
                expected = (255, *colour((r, g, b))) if a >= 128 else (0, 0, 0, 0)
                if (alpha, *rgb) != expected:
                    wrong.append((x, y, (alpha, *rgb), expected))
        self.assertEqual(wrong[:6], [], "%d pixels of the pointer differ" % len(wrong))
        opaque = sum(1 for row in image.pixels for p in row if p[0])
        self.assertGreater(opaque, 40)

        time.sleep(1.0)  # the picture settles: the xterm has the focus now
        self.assertEqual(viewer.end(), 0, viewer.err)
        session = proxy.sessions[-1]
        self.assertIsNone(session.error)
        self.assertEqual(session.encodings[-1], CURSOR)
        self.assertGreater(session.rectangles[CURSOR], 0)
        _, _, framebuffer = xwd_root(self.served)
        picture = read_png(viewer.snapshot)[2]
        self.assertEqual(self.near_pointer(picture, framebuffer, *OVER_XTERM)[:6], [])
        # A viewer that does not announce Cursor gets the pointer drawn in,
        # where the served pointer still stands: the comparison shows it.
        run = Run(self.port, args=["/COLOR"], keys=b"\x1b\x1b", key_delay=1.0)
        self.addCleanup(shutil.rmtree, run.tmp, True)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(self.served_pointer(), OVER_XTERM)
        drawn_in = self.near_pointer(read_png(run.snapshot)[2], framebuffer, *OVER_XTERM)
        self.assertGreater(len(drawn_in), 10)

    def test_headless_the_viewer_does_not_announce_cursor(self):
        proxy = RecordingProxy(self.port)
        try:
            run = Run(proxy.port, args=["/MOUSE", "/ENCODINGS", "/COLOR"], keys=b"\x1b\x1b",
                      key_delay=0.5)
        finally:
            proxy.stop()
        self.addCleanup(shutil.rmtree, run.tmp, True)
        self.assertEqual(run.code, 0, run.stderr)
        session = proxy.sessions[-1]
        self.assertIn(-308, session.encodings)
        self.assertNotIn(CURSOR, session.encodings)


if __name__ == "__main__":
    unittest.main()
