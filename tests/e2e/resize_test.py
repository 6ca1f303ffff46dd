"""/RESIZE end to end, with /ENCODINGS: against Xtigervnc and x11vnc, each
on 127.0.0.1, through the test kit's recording proxy, and against scripted
servers.

Xtigervnc makes its desktop the screen's size (640 x 480, 640 x 464 under
/INFO) within seconds of the viewer's one SetDesktopSize, as xdpyinfo on its
display shows, and the picture then is a fresh Raw picture of the whole
desktop: 640 x 480 with the viewer in a window of its own on an Xvfb, with
/MOUSE (so Cursor is asked for too), 640 x 464 headless under /INFO.
x11vnc refuses ("not allowed" on the status line) and its desktop stays as
it was. A scripted server that never sends ExtendedDesktopSize is asked
nothing; one that does is asked once, with its first screen's id and flags,
however many layouts it sends after."""
import os
import re
import shutil
import subprocess
import time
import unittest

from encodings_test import differing, start_xtigervnc
from kestrel_testkit import scratch, xservers
from kestrel_testkit.pngread import read_png
from kestrel_testkit.processes import Processes
from kestrel_testkit.proxy import RecordingProxy
from kestrel_testkit.rfb import extended_desktop_size, raw_rect, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import Kestrel, Run
from kestrel_testkit.xservers import Desktop
from mouse_test import VIEWER_DISPLAY, Viewer
from real_server_test import SCREEN, TOOLS, paint_known_desktop

RESIZE = ["/COLOR", "/ENCODINGS", "/RESIZE"]
RESIZE_SECONDS = 5  # from the key that ends the wait to the new size on the X display
HANDLED_SECONDS = 30  # for a viewer slowed down by a loaded machine to take what came


def x_screen_size(display):
    out = subprocess.run(["xdpyinfo", "-display", display], capture_output=True, text=True,
                         check=True, timeout=10).stdout
    width, height = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", out).groups()
    return int(width), int(height)


def wait_handled(session, what, arrival):
    """Until what the viewer waits for has passed the proxy (`arrival()`
    gives the time it did, or None before), then until the viewer has
    handled it and the picture it last asked for afresh (under /ENCODINGS:
    see Session.handled_since)."""
    try:
        arrived = xservers.wait_until(what, arrival, timeout=HANDLED_SECONDS, step=0.05)
        xservers.wait_until("the viewer to handle " + what,
                            lambda: session.picture_handled() and session.handled_since(arrived),
                            timeout=HANDLED_SECONDS, step=0.05)
    except xservers.ServerError as e:
        raise AssertionError("%s: asked afresh for %s, answered whole at %s, incremental "
                             "requests at %s, updates %s, layouts %s" % (
                                 e, session.asked_afresh, session.answered_whole,
                                 session.incremental_request_times[-5:], session.updates[-5:],
                                 session.layouts)) from None


def first_picture(port, switches=("/COLOR",)):
    """The server's first complete picture (in Raw unless `switches` say
    otherwise), headless, as --snapshot writes it the moment it is whole."""
    shot = os.path.join(scratch.folder("kestrel-resize-"), "first.png")
    run = Run(port, args=[*switches, "--snapshot=" + shot, "127.0.0.1::%d" % port],
              snapshot=False, prompts=False, timeout=40)
    if run.code != 0:
        raise AssertionError("no first picture: %s %r" % (run.code, run.stderr))
    return read_png(shot)[2]


def refused_answer_picture():
    """The screen after a scripted server refused the request as x11vnc does
    (status 1) under /INFO, its desktop left black: the status line's
    words as the viewer draws them."""
    def play(conn, server):
        conn.sendall(update(extended_desktop_size(800, 600)))
        # The request, and the viewer's next one once that update has ended.
        xservers.wait_until("the request", lambda: server.desktop_sizes
                            and server.incremental_requests, timeout=HANDLED_SECONDS)
        asked = server.incremental_requests
        conn.sendall(update(extended_desktop_size(800, 600, reason=1, status=1)))
        # Only once it has taken the answer does the viewer ask again.
        xservers.wait_until("the refusal to be taken",
                            lambda: server.incremental_requests > asked, timeout=HANDLED_SECONDS)
    server = ScriptedServer(width=800, height=600, play=play, ending="stay")
    shot = os.path.join(scratch.folder("kestrel-resize-"), "refused.png")
    viewer = Kestrel(server.port, args=RESIZE + ["/INFO"], snapshot=shot)
    try:
        if not viewer.line_seen.wait(20):
            raise AssertionError("no wait line: %r" % viewer.output)
        xservers.wait_until("the scripted refusal to be played", lambda: server.played
                            or server.error, timeout=2 * HANDLED_SECONDS)
        viewer.key(b"\x1b\x1b")
        code = viewer.wait_exit(10)
    finally:
        viewer.end()
    server.thread.join(10)
    if code != 0 or server.error:
        raise AssertionError("scripted refusal: %s %s %r" % (code, server.error, viewer.output))
    return read_png(shot)[2]


class ResizeOnRealServers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        xservers.require_programs(["Xtigervnc", "Xvfb", "x11vnc", "xdpyinfo", "xdotool"] + TOOLS)
        cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, cls.processes.dir, True)
        cls.addClassCleanup(cls.processes.stop_all)
        cls.viewer_display = xservers.start_xvfb(cls.processes, VIEWER_DISPLAY, "Xvfb-viewer")

    def viewer(self, port, args):
        proxy = RecordingProxy(port)
        self.addCleanup(proxy.stop)
        shot = "%s/resize-%d.png" % (self.processes.dir, len(self.processes.started))
        viewer = Kestrel(proxy.port, args=args, snapshot=shot, processes=self.processes)
        self.assertTrue(viewer.line_seen.wait(20), viewer.output)
        return viewer, proxy, shot

    def end(self, viewer, proxy):
        viewer.key(b"\x1b\x1b")
        self.assertEqual(viewer.wait_exit(10), 0, viewer.output)
        self.assertNotIn(b"Server disconnected!", viewer.output)
        session = proxy.sessions[-1]
        self.assertIsNone(session.error)
        return session

    def test_xtigervnc_takes_the_screens_size_from_one_request(self):
        for window, height in ((True, 480), (False, 464)):
            with self.subTest(window=window):
                port, display = start_xtigervnc(self.processes, SCREEN)
                paint_known_desktop(Desktop(self.processes, display))
                if window:
                    proxy = RecordingProxy(port)
                    self.addCleanup(proxy.stop)
                    viewer = Viewer(self, self.viewer_display, proxy.port, RESIZE + ["/MOUSE"])
                    started, shot = time.monotonic(), viewer.snapshot
                else:
                    viewer, proxy, shot = self.viewer(port, RESIZE + ["/INFO"])
                    started = viewer.key_time
                xservers.wait_until("the desktop to become 640 x %d" % height,
                                    lambda: x_screen_size(display) == (640, height),
                                    timeout=RESIZE_SECONDS + 5, step=0.1)
                self.assertLess(time.monotonic() - started, RESIZE_SECONDS)
                session = proxy.sessions[-1]
                # Asked afresh after the new size: the picture of the new desktop.
                wait_handled(session, "the new desktop's picture", lambda: (
                    (session.width, session.height) == (640, height)
                    and len(session.asked_afresh) >= 2 and session.fresh_picture_time()))
                if window:
                    self.assertEqual(viewer.end(), 0, viewer.err)
                    session = proxy.sessions[-1]
                    self.assertIsNone(session.error)
                    self.assertIn(-239, session.encodings)
                else:
                    session = self.end(viewer, proxy)
                first_screen = session.layouts[0][4]
                self.assertEqual(session.desktop_size_requests,
                                 [(640, height, [(first_screen[0], 0, 0, 640, height,
                                                  first_screen[1])])])
                self.assertIn((1, 0, 640, height), [layout[:4] for layout in session.layouts])
                # The picture is the whole new desktop, as Raw gives it afresh.
                top = 480 - height
                drawn = read_png(shot)[2][top:]
                raw = first_picture(port)[:height]
                wrong = [(x, y, drawn[y][x], raw[y][x]) for y in range(height)
                         for x in range(640) if drawn[y][x] != raw[y][x]]
                self.assertEqual(wrong[:6], [], "%d pixels differ (x, y, drawn, Raw)"
                                 % len(wrong))
                self.assertGreater(len({p for row in raw for p in row}), 8)

    def test_x11vnc_refuses_and_the_desktop_stays_as_it_was(self):
        display = xservers.start_xvfb(self.processes, SCREEN)
        port = xservers.start_x11vnc(self.processes, display, "-nocursor", "-noscr", "-nowf")
        desktop = Desktop(self.processes, display)
        desktop.root_colour((47, 111, 159))
        desktop.solid(600, 440, 120, 100, (200, 40, 91))  # across the viewport's corner
        desktop.wait_until_shown()
        viewer, proxy, shot = self.viewer(port, RESIZE + ["/INFO"])
        session = proxy.sessions[-1]
        wait_handled(session, "the refusal", lambda: next(
            (t for t, layout in zip(session.layout_times, session.layouts) if layout[0] == 1),
            None))
        session = self.end(viewer, proxy)
        first_screen = session.layouts[0][4]
        self.assertEqual(session.desktop_size_requests,
                         [(640, 464, [(first_screen[0], 0, 0, 640, 464, first_screen[1])])])
        answers = [layout[:4] for layout in session.layouts if layout[0] == 1]
        self.assertEqual(answers, [(1, 1, 800, 600)])
        self.assertEqual(x_screen_size(display), SCREEN)
        # The status line says "not allowed" as a scripted refusal draws it,
        # and the picture below is the desktop's top-left corner, as before.
        # x11vnc sends its answer before its picture as often as after it,
        # and the status line tells of each rectangle as it is drawn: with
        # the picture last, it tells of the picture as a viewer that asks
        # nothing shows it.
        refused_at = session.layout_times[[layout[0] for layout in session.layouts].index(1)]
        picture_last = any(t > refused_at and pixels for t, _, pixels in session.updates)
        drawn = read_png(shot)[2]
        if picture_last:
            words = first_picture(port, ("/COLOR", "/ENCODINGS", "/INFO"))[:16]
        else:
            words = refused_answer_picture()[:16]
        self.assertIn((255, 255, 255), {p for row in words for p in row}, "words to compare")
        start = session.connected
        self.assertTrue(drawn[:16] == words, "the status line is not the %s's: updates "
                        "(s, rectangles, pixels) %s, layouts at %s" % (
                            "picture" if picture_last else "refusal",
                            [(round(t - start, 3), n, px) for t, n, px in session.updates],
                            [round(t - start, 3) for t in session.layout_times]))
        raw = first_picture(port)
        self.assertTrue(drawn[16:] == raw[:464], "%d pixels differ below the status line"
                        % differing(drawn[16:], raw[:464]))
        self.assertNotEqual(raw[463][639], raw[0][0], "the corner window is in view")


class ScriptedResize(unittest.TestCase):
    def session(self, play):
        server = ScriptedServer(width=1024, height=768, play=play, ending="stay")
        run = Run(server.port, args=RESIZE + ["/INFO"], keys=b"\x1b\x1b", key_delay=1.0)
        server.thread.join(10)
        self.addCleanup(shutil.rmtree, run.tmp, True)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertNotIn("Server disconnected!", run.lines())
        self.assertIsNone(server.error)
        return server

    def test_a_server_without_extended_desktop_size_is_asked_nothing(self):
        def play(conn, server):
            conn.sendall(update(raw_rect(0, 0, [[255] * 20] * 10)))
            time.sleep(0.5)
        server = self.session(play)
        self.assertEqual(server.desktop_sizes, [])
        self.assertGreater(server.incremental_requests, 0, "the session went on")

    def test_the_first_layout_is_answered_once_with_its_first_screen(self):
        def play(conn, server):
            conn.sendall(update(extended_desktop_size(1024, 768, screens=2,
                                                      first=(0x12345678, 0x5))))
            xservers.wait_until("the request", lambda: server.desktop_sizes, timeout=10)
            conn.sendall(update(extended_desktop_size(1024, 768, reason=1, status=3)))
            conn.sendall(update(extended_desktop_size(1024, 768, reason=2)))
            conn.sendall(update(extended_desktop_size(1280, 1024)))
            time.sleep(0.5)
        server = self.session(play)
        self.assertEqual(server.desktop_sizes,
                         [(640, 464, [(0x12345678, 0, 0, 640, 464, 0x5)])])


if __name__ == "__main__":
    unittest.main()
