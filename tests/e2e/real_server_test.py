"""End to end against the VNC servers Debian ships, each started here on
127.0.0.1: x11vnc over Xvfb, Xtightvnc and Xtigervnc.

Every server shows the same known desktop (a root colour, colour bars, grey
and colour ramps, solid windows, one straddling the viewport's corner). The
test reads the server's own framebuffer with xwd, turns each pixel into the
8-bit value the server sends for the pixel format the viewer asked for, then
into the colour the viewer draws for it, and compares the viewer's snapshot
with that pixel for pixel.

How the servers turn a 24-bit pixel into an 8-bit true-colour one was found
by observation, over every channel value 0-255 and many mixed colours, in
both formats the viewer asks for: each channel c (0-255) becomes
(c * maximum + bias) // 255, shifted to its place; the channels are ORed and
cut to 8 bits. The bias is 127 (round to nearest) for x11vnc and Xtightvnc
and 128 for Xtigervnc, which differs only where c * maximum / 255 is just
below a half (c = 91 with maximum 7 gives 3, not 2). In the format the
viewer announces by default (maximum 256 for each channel, shifts 0, 1, 0)
the channels overlap and the green one runs past bit 7: x11vnc and
Xtightvnc still accept it and send what the rule gives (white as 0);
Xtigervnc refuses it ("invalid pixel format") and closes the connection.
All three send Raw rectangles for these pictures."""
import shutil
import unittest

from kestrel_testkit import xservers
from kestrel_testkit.palette import pc_colour
from kestrel_testkit.pngread import read_png
from kestrel_testkit.processes import Processes
from kestrel_testkit.rfb import free_low_port, rect, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import Run
from kestrel_testkit.xservers import Desktop, KeyWatch, xwd_root

SCREEN = (800, 600)
ANNOUNCED = ((256, 256, 256), (0, 1, 0))  # maxima, shifts
BGR233 = ((7, 7, 3), (0, 3, 6))
PALETTE = [pc_colour(i) for i in range(16)]
PICTURE_DELAY = 2.0  # seconds for the first whole picture to arrive and be drawn
TOOLS = ["xsetroot", "xwud", "xwd", "xev", "stdbuf", "ss"]


def server_pixel(rgb, pixel_format, bias):
    maxima, shifts = pixel_format
    value = 0
    for c, maximum, shift in zip(rgb, maxima, shifts):
        value |= ((c * maximum + bias) // 255) << shift
    return value & 0xFF


def raw_colour(pixel):
    """The palette colour of a Raw pixel in the default mode: pixel / 17, rounded."""
    return PALETTE[(pixel + 8) // 17]


_true_colour_colours = None


def true_colour_colours():
    """The colour the viewer draws in "/COLOR" mode for each pixel value 0-255,
    read from the viewer itself: one Raw row of all 256 values from a scripted
    server. The table's own choice of nearest colour is checked elsewhere."""
    global _true_colour_colours
    if _true_colour_colours is None:
        server = ScriptedServer(after_request=update(rect(0, 0, 256, 1, 0) + bytes(range(256))))
        run = Run(server.port, args=["/COLOR"])
        server.join()
        if run.code != 0:
            raise AssertionError("scripted /COLOR run: exit code %s, %r" % (run.code, run.stderr))
        _, _, rows = read_png(run.snapshot)
        shutil.rmtree(run.tmp, ignore_errors=True)
        colours = rows[0][:256]
        if any(c not in PALETTE for c in colours):
            raise AssertionError("the /COLOR row has colours outside the palette: %r" % colours)
        _true_colour_colours = colours
    return _true_colour_colours


def paint_known_desktop(desktop):
    """Root colour, colour bars, ramps and solid windows. The screen's centre,
    where the pointer starts, stays bare root so typed keys go to the root."""
    desktop.root_colour((47, 111, 159))
    bars = [(0, 0, 0), (0, 0, 255), (0, 255, 0), (0, 255, 255),
            (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255)]
    desktop.window(8, 8, [[bars[x // 40] for x in range(320)] for _ in range(96)])
    ramps = []
    for channel in ((1, 1, 1), (1, 0, 0), (0, 1, 0), (0, 0, 1)):
        row = [tuple(k * (x // 2) for k in channel) for x in range(512)]
        ramps += [row] * 16
    desktop.window(8, 112, ramps)
    for x, y, w, h, rgb in ((360, 8, 120, 90, (91, 91, 200)), (490, 8, 120, 90, (200, 40, 91)),
                            (8, 200, 150, 150, (128, 128, 128)), (540, 200, 80, 80, (255, 128, 0)),
                            (200, 440, 100, 30, (240, 230, 140)),
                            (580, 420, 120, 100, (20, 180, 60)),  # over the viewport's corner
                            (700, 520, 60, 40, (60, 20, 120))):   # outside the viewport
        desktop.solid(x, y, w, h, rgb)
    return desktop.wait_until_shown()


class RealServer:
    """The tests every server runs. A class sets `bias` and starts its
    server in `start`, giving `port`, `display` and `desktop_name`."""
    info_args = ("/INFO",)
    info_format = ANNOUNCED

    @classmethod
    def setUpClass(cls):
        xservers.require_programs(cls.programs + TOOLS)
        cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, cls.processes.dir, True)
        cls.addClassCleanup(cls.processes.stop_all)
        cls.listeners = []  # (process, port or None for no TCP at all, name)
        cls.start()
        _, _, cls.framebuffer = xwd_root(cls.display)
        # Again, now that the servers have long settled: no socket opened late.
        for proc, port, name in cls.listeners:
            cls.check(proc, port, name)

    @classmethod
    def listens(cls, proc, port, name):
        cls.check(proc, port, name)
        cls.listeners.append((proc, port, name))

    @staticmethod
    def check(proc, port, name):
        if port is None:
            xservers.check_no_tcp(proc, name)
        else:
            xservers.check_listens_on_loopback_only(proc, port, name)

    def run_viewer(self, args, keys=b"\x1b\x1b"):
        run = Run(self.port, args=list(args), keys=keys, key_delay=PICTURE_DELAY)
        self.addCleanup(shutil.rmtree, run.tmp, True)
        return run

    def colour_function(self, pixel_format):
        if pixel_format == ANNOUNCED:
            draw = raw_colour
        else:
            table = true_colour_colours()
            draw = table.__getitem__
        cache = {}

        def colour(rgb):
            if rgb not in cache:
                cache[rgb] = draw(server_pixel(rgb, pixel_format, self.bias))
            return cache[rgb]
        return colour

    def check_picture(self, run, pixel_format, status_height):
        self.assertEqual(run.code, 0, run.stderr)
        titles = [line for line in run.lines() if line.startswith("Host title: ")]
        self.assertEqual(len(titles), 1, run.lines())
        self.assertIn(self.desktop_name, titles[0])  # Xtightvnc adds user and host
        self.assertNotIn("Server disconnected!", run.lines())
        width, height, shot = read_png(run.snapshot)
        self.assertEqual((width, height), (640, 480))
        colour = self.colour_function(pixel_format)
        wrong = []
        for y in range(status_height, 480):
            fb_row = self.framebuffer[y - status_height]
            for x in range(640):
                expected = colour(fb_row[x])
                if shot[y][x] != expected:
                    wrong.append((x, y - status_height, fb_row[x], shot[y][x], expected))
        self.assertEqual(wrong[:8], [], "%d pixels differ (x, y, server rgb, drawn, expected)"
                         % len(wrong))
        return shot

    def test_colour_mode_shows_each_pixel_as_its_nearest_palette_colour(self):
        # The viewer does not dither, so the ramps compare as exactly as the
        # solid areas do.
        run = self.run_viewer(["/COLOR"])
        self.assertIn("Asked for 8-bit true colour: showing the nearest of 16 colours.",
                      run.lines())
        self.check_picture(run, BGR233, 0)

    def test_info_moves_the_picture_down_and_a_typed_key_reaches_the_server(self):
        watch = KeyWatch(self.processes, self.display)
        try:
            run = self.run_viewer(self.info_args, keys=b"a\x1b\x1b")
            xservers.wait_until("the key to reach the X display", lambda: len(watch.keys()) >= 2,
                                timeout=3)
        finally:
            watch.stop()
        self.assertIn("KESTREL will limit the viewport to 640x464.", run.lines())
        shot = self.check_picture(run, self.info_format, 16)
        self.assertIn(PALETTE[15], [p for row in shot[:16] for p in row])
        # Alt+Esc ends the viewer and is not sent.
        self.assertEqual(watch.keys(), [("KeyPress", 0x61), ("KeyRelease", 0x61)])


class AcceptsAnnouncedFormat:
    def test_announced_format_pixel_for_pixel(self):
        self.check_picture(self.run_viewer([]), ANNOUNCED, 0)


class X11vncOverXvfb(RealServer, AcceptsAnnouncedFormat, unittest.TestCase):
    programs = ["Xvfb", "x11vnc"]
    bias = 127
    desktop_name = "kestrel-x11vnc"

    @classmethod
    def start(cls):
        p = cls.processes
        xvfb, cls.display = xservers.start_with_displayfd(
            p, "Xvfb", ["Xvfb", "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"])
        cls.listens(xvfb, None, "Xvfb")
        paint_known_desktop(Desktop(p, cls.display))
        cls.port = free_low_port()
        vnc = p.start("x11vnc", ["x11vnc", "-display", cls.display, "-localhost", "-noipv6",
                                 "-rfbport", str(cls.port), "-nopw", "-forever", "-shared",
                                 "-nocursor", "-norc", "-desktop", cls.desktop_name])
        cls.listens(vnc, cls.port, "x11vnc")


class Xtightvnc(RealServer, AcceptsAnnouncedFormat, unittest.TestCase):
    programs = ["Xtightvnc"]
    bias = 127
    desktop_name = "kestrel-tight"

    @classmethod
    def start(cls):
        vnc, cls.display, cls.port = xservers.start_xtightvnc(
            cls.processes, SCREEN, cls.desktop_name, ["-nocursor", "-alwaysshared"])
        cls.listens(vnc, cls.port, "Xtightvnc")
        paint_known_desktop(Desktop(cls.processes, cls.display))


class Xtigervnc(RealServer, unittest.TestCase):
    programs = ["Xtigervnc"]
    bias = 128
    desktop_name = "kestrel-tiger"
    info_args = ("/INFO", "/COLOR")
    info_format = BGR233

    @classmethod
    def start(cls):
        p = cls.processes
        cls.port = free_low_port()
        # -localhost would add [::1]; -interface keeps it to 127.0.0.1.
        vnc, cls.display = xservers.start_with_displayfd(
            p, "Xtigervnc", ["Xtigervnc", "-geometry", "%dx%d" % SCREEN, "-depth", "24",
                             "-interface", "127.0.0.1", "-SecurityTypes", "None",
                             "-rfbport", str(cls.port), "-nolisten", "tcp", "-nocursor",
                             "-desktop", cls.desktop_name])
        cls.listens(vnc, cls.port, "Xtigervnc")
        paint_known_desktop(Desktop(p, cls.display))

    def test_announced_format_is_refused_and_the_viewer_ends_cleanly(self):
        run = Run(self.port, key_delay=0.2)
        self.addCleanup(shutil.rmtree, run.tmp, True)
        self.assertEqual(run.code, 0, run.stderr)
        lines = run.lines()
        self.assertIn("Sending pixel format request type...", lines)
        self.assertIn("Press a key to continue, or wait 15 seconds...", lines)
        self.assertEqual(lines[-1], "Server disconnected!")
        # Beside the console, the way on.
        self.assertIn("kestrel: the server closed the connection after the pixel format, which "
                      "it may refuse: run kestrel with /COLOR",
                      run.stderr.decode(errors="replace").splitlines())
        self.assertRegex(self.processes.log("Xtigervnc"),
                         r"closing 127\.0\.0\.1::\d+: invalid pixel format")


if __name__ == "__main__":
    unittest.main()
