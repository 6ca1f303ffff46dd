"""/ENCODINGS end to end: against x11vnc over Xvfb and Xtigervnc, each on
127.0.0.1, and against scripted servers.

The same static desktop, seen under /COLOR through a recording proxy (the
test kit's), gives a snapshot identical pixel for pixel to the Raw one with
each single encoding the server has and with /ENCODINGS, and the proxy shows
that the server really sent that encoding. On Xtigervnc a moved window
arrives as CopyRect and the picture stays right, and a resize with xrandr
during the session goes on at the new size. CopyRects whose source lies
outside the view come only from a scripted server."""
import shutil
import subprocess
import time
import unittest

from kestrel_testkit import xservers
from kestrel_testkit.pngread import read_png
from kestrel_testkit.processes import Processes
from kestrel_testkit.proxy import RecordingProxy
from kestrel_testkit.rfb import (copy_rect, desktop_size, extended_desktop_size, free_low_port,
                                 hextile_rect, last_rect, raw_rect, update)
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import Kestrel, Run
from kestrel_testkit.xservers import Desktop
from real_server_test import SCREEN, TOOLS, paint_known_desktop

PICTURE_DELAY = 2.0


def snapshot(run):
    width, height, rows = read_png(run.snapshot)
    return rows


def differing(a, b):
    return sum(1 for ra, rb in zip(a, b) for pa, pb in zip(ra, rb) if pa != pb)


class RealServerEncodings:
    """A class sets `programs`, starts its server in `start` (giving `port`
    and `display`) and lists `single` (LIST name, the encoding name the
    server must answer with)."""

    @classmethod
    def setUpClass(cls):
        xservers.require_programs(cls.programs + TOOLS)
        cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, cls.processes.dir, True)
        cls.addClassCleanup(cls.processes.stop_all)
        cls.start()

    def through_proxy(self, args):
        proxy = RecordingProxy(self.port)
        try:
            run = Run(proxy.port, args=list(args), keys=b"\x1b\x1b", key_delay=PICTURE_DELAY)
        finally:
            proxy.stop()
        self.addCleanup(shutil.rmtree, run.tmp, True)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertNotIn("Server disconnected!", run.lines())
        session = proxy.sessions[-1]
        self.assertIsNone(session.error)
        return snapshot(run), session

    def test_each_encoding_gives_the_raw_picture_pixel_for_pixel(self):
        raw, session = self.through_proxy(["/COLOR"])
        self.assertEqual(session.encodings_seen(), {"Raw"})
        self.assertGreater(len({p for row in raw for p in row}), 8, "a desktop worth comparing")
        for name, sent in self.single + [(None, self.preferred)]:
            with self.subTest(encodings=name):
                args = ["/COLOR", "/ENCODINGS" + ("=" + name if name else "")]
                shot, session = self.through_proxy(args)
                self.assertIn(sent, session.encodings_seen())
                self.assertEqual(differing(shot, raw), 0)


class X11vncEncodings(RealServerEncodings, unittest.TestCase):
    programs = ["Xvfb", "x11vnc"]
    single = [("raw", "Raw"), ("rre", "RRE"), ("hextile", "Hextile"), ("zlib", "Zlib"),
              ("zrle", "ZRLE")]
    preferred = "ZRLE"

    @classmethod
    def start(cls):
        cls.display = xservers.start_xvfb(cls.processes, SCREEN)
        paint_known_desktop(Desktop(cls.processes, cls.display))
        # -noscr -nowf: x11vnc's scroll and wireframe detection has crashed it
        # when a second client typed.
        cls.port = xservers.start_x11vnc(cls.processes, cls.display, "-nocursor", "-noscr",
                                         "-nowf")


def start_xtigervnc(processes, size, cursor=False):
    """Xtigervnc on 127.0.0.1; without `cursor`, -nocursor: its X server shows
    no pointer, so none is drawn into the picture."""
    port = free_low_port()
    vnc, display = xservers.start_with_displayfd(
        processes, "Xtigervnc", ["Xtigervnc", "-geometry", "%dx%d" % size, "-depth", "24",
                                 "-interface", "127.0.0.1", "-SecurityTypes", "None",
                                 "-rfbport", str(port), "-nolisten", "tcp",
                                 *([] if cursor else ["-nocursor"])])
    xservers.check_listens_on_loopback_only(vnc, port, "Xtigervnc")
    return port, display


class XtigervncEncodings(RealServerEncodings, unittest.TestCase):
    programs = ["Xtigervnc", "xdotool", "xrandr"]
    # Xtigervnc has no Zlib encoder: asked for Zlib alone it answers in Raw.
    single = [("raw", "Raw"), ("rre", "RRE"), ("hextile", "Hextile"), ("zrle", "ZRLE")]
    preferred = "ZRLE"

    @classmethod
    def start(cls):
        cls.port, cls.display = start_xtigervnc(cls.processes, SCREEN)
        paint_known_desktop(Desktop(cls.processes, cls.display))


class XtigervncMovesAndResizes(unittest.TestCase):
    """A desktop of its own, since these tests change it."""

    @classmethod
    def setUpClass(cls):
        xservers.require_programs(["Xtigervnc", "xdotool", "xrandr"] + TOOLS)
        cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, cls.processes.dir, True)
        cls.addClassCleanup(cls.processes.stop_all)

    def viewer(self, port, args):
        proxy = RecordingProxy(port)
        self.addCleanup(proxy.stop)
        shot = "%s/moves-%d.png" % (self.processes.dir, len(self.processes.started))
        viewer = Kestrel(proxy.port, args=args, snapshot=shot, processes=self.processes)
        self.assertTrue(viewer.line_seen.wait(20), viewer.output)
        return viewer, proxy, shot

    def end(self, viewer):
        viewer.key(b"\x1b\x1b")
        self.assertEqual(viewer.wait_exit(10), 0, viewer.output)
        self.assertNotIn(b"Server disconnected!", viewer.output)

    def raw_picture(self, port):
        run = Run(port, args=["/COLOR"], keys=b"\x1b\x1b", key_delay=PICTURE_DELAY)
        self.addCleanup(shutil.rmtree, run.tmp, True)
        self.assertEqual(run.code, 0, run.stderr)
        return snapshot(run)

    def test_a_moved_window_arrives_as_copyrect_and_the_picture_stays_right(self):
        port, display = start_xtigervnc(self.processes, SCREEN)
        desktop = Desktop(self.processes, display)
        paint_known_desktop(desktop)
        viewer, proxy, shot = self.viewer(port, ["/COLOR", "/ENCODINGS"])
        time.sleep(PICTURE_DELAY)
        # The bars' window, moved down and right by less than its size, so
        # that the copy overlaps its source. (Several quick moves in a row
        # leave a strip that Xtigervnc never sends again, to a viewer of Raw
        # and RRE alike: one move is what is compared here.)
        ids = subprocess.run(["xdotool", "search", "--name", "kestrel-test"], env={
            "DISPLAY": display}, capture_output=True, text=True, check=True).stdout.split()
        self.assertTrue(ids)
        subprocess.run(["xdotool", "windowmove", ids[0], "20", "17"], env={"DISPLAY": display},
                       check=True)
        time.sleep(PICTURE_DELAY)
        self.end(viewer)
        self.assertGreater(proxy.sessions[-1].rectangles[1], 0, proxy.sessions[-1].rectangles)
        moved = read_png(shot)[2]
        raw = self.raw_picture(port)
        wrong = [(x, y, moved[y][x], raw[y][x]) for y in range(480) for x in range(640)
                 if moved[y][x] != raw[y][x]]
        self.assertEqual(wrong[:6], [], "%d pixels differ (x, y, drawn, Raw)" % len(wrong))

    def test_xrandr_during_a_session_goes_on_at_the_new_size(self):
        port, display = start_xtigervnc(self.processes, (800, 600))
        desktop = Desktop(self.processes, display)
        desktop.root_colour((200, 40, 91))
        viewer, proxy, shot = self.viewer(port, ["/COLOR", "/ENCODINGS", "/INFO"])
        time.sleep(PICTURE_DELAY)
        # A size below the screen's, so that the screen shows beyond it.
        for args in (["--newmode", "512x384", "1", "512", "512", "512", "512", "384", "384",
                      "384", "384"], ["--addmode", "VNC-0", "512x384"],
                     ["--output", "VNC-0", "--mode", "512x384"]):
            subprocess.run(["xrandr", *args], env={"DISPLAY": display}, check=True,
                           capture_output=True)
        time.sleep(PICTURE_DELAY)
        self.end(viewer)
        session = proxy.sessions[-1]
        self.assertIn((512, 384), session.resizes)
        rows = read_png(shot)[2]
        root = rows[16 + 100][100]
        self.assertNotEqual(root, (0, 0, 0))
        self.assertEqual(rows[16 + 383][511], root, "the desktop's new corner is shown")
        self.assertEqual(rows[16 + 100][512], (0, 0, 0), "beyond it, black")
        self.assertEqual(rows[16 + 384][100], (0, 0, 0))


class ScriptedEncodings(unittest.TestCase):
    """Streams no real server sends on demand, against what Raw draws."""

    def picture(self, stream, args=("/COLOR", "/ENCODINGS"), width=640, height=480):
        server = ScriptedServer(width=width, height=height, after_request=stream, ending="stay")
        run = Run(server.port, args=list(args), keys=b"\x1b\x1b", key_delay=0.5)
        server.finish()
        server.join()
        self.addCleanup(shutil.rmtree, run.tmp, True)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertIsNone(server.error)
        return snapshot(run), server

    def test_hextile_draws_what_raw_draws(self):
        rows = [[(x * 7 + (y // 3) * 40) % 256 if (x // 13 + y // 11) % 3 else 200
                 for x in range(150)] for y in range(70)]
        raw, _ = self.picture(update(raw_rect(5, 9, rows)))
        hextile, _ = self.picture(update(hextile_rect(5, 9, rows)))
        self.assertEqual(differing(hextile, raw), 0)

    def test_a_copy_from_outside_the_view_asks_for_the_destination_again(self):
        # A panned view (/KEYS) over 1000 x 600 shows 0-639; the source at
        # 700 lies beyond it.
        rows = [[255] * 40 for _ in range(30)]
        stream = update(raw_rect(0, 0, rows), copy_rect(100, 100, 40, 30, 700, 0))
        _, server = self.picture(stream, ("/COLOR", "/ENCODINGS", "/KEYS"), 1000, 600)
        asked = b"\x03\x00" + bytes([0, 100, 0, 100, 0, 40, 0, 30])  # x, y, width, height
        self.assertIn(asked, bytes(server.received))

    def test_pseudo_rectangles_resize_and_end_updates(self):
        rows = [[255] * 10 for _ in range(10)]
        stream = (update(desktop_size(320, 200)) +
                  update(extended_desktop_size(320, 200, screens=255), raw_rect(0, 0, rows)) +
                  b"\x00\x00\xff\xff" + raw_rect(20, 0, rows) + last_rect() + b"\x02")
        shot, server = self.picture(stream, ("/ENCODINGS",), 800, 600)
        self.assertEqual(shot[0][25], (255, 255, 255))
        self.assertEqual(shot[0][320], (0, 0, 0))
        # The size changed once: one request of the new viewport beside the first.
        full = bytes(server.received).count(b"\x03\x00\x00\x00\x00\x00\x01\x40\x00\xc8")
        self.assertEqual(full, 1)


if __name__ == "__main__":
    unittest.main()
