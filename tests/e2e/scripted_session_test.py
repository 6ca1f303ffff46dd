"""End to end: the kestrel executable, headless, against a scripted RFB server
on 127.0.0.1; the snapshot it writes at the end is checked pixel by pixel."""
import unittest

from kestrel_testkit.palette import pc_colour
from kestrel_testkit.pngread import read_png
from kestrel_testkit.rfb import listen_low_port, rect, u16, u32, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import Run


RAW = rect(1, 1, 4, 2, 0) + bytes([0, 8, 9, 255, 100, 17, 34, 246])
RAW_COLOURS = [[0, 0, 1, 15], [6, 1, 2, 14]]
RRE = (rect(10, 20, 6, 4, 2) + u32(2) + b"\x04" + b"\x05" + u16(1) + u16(1) + u16(2) + u16(2) +
       b"\xc8" + u16(5) + u16(3) + u16(1) + u16(1))


class ScriptedSession(unittest.TestCase):
    def check_picture(self, snapshot, top):
        width, height, rows = read_png(snapshot)
        self.assertEqual((width, height), (640, 480))
        for r in range(2):
            for c in range(4):
                self.assertEqual(rows[top + 1 + r][1 + c], pc_colour(RAW_COLOURS[r][c]), (r, c))
        self.assertEqual(rows[top + 20][10], pc_colour(4))
        self.assertEqual(rows[top + 21][11], pc_colour(5))
        self.assertEqual(rows[top + 23][15], pc_colour(15))
        self.assertEqual(rows[top + 23][16], pc_colour(0))

    def test_raw_and_rre_then_the_server_closes(self):
        server = ScriptedServer(after_request=update(RAW, RRE), ending="fin")
        run = Run(server.port)
        server.join()
        self.assertIsNone(server.error)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertIn("Server disconnected!", run.lines())
        self.assertIn("Host title: scripted", run.lines())
        self.check_picture(run.snapshot, 0)

    def test_control_bytes_in_the_desktop_name_show_as_glyphs_and_move_nothing(self):
        # A name that, written as controls, would go back to the start of its
        # line and write a line of the viewer's own over "Host title:".
        server = ScriptedServer(name=b"\rServer accepted the password.\b\x07",
                                after_request=update(RAW), ending="fin")
        run = Run(server.port)
        server.join()
        self.assertEqual(run.code, 0, run.stderr)
        self.assertIn("Host title: \u266aServer accepted the password.\u25d8\u2022", run.lines())
        for control in (b"\r", b"\b", b"\x07"):
            self.assertNotIn(control, run.stdout)

    def test_info_moves_the_picture_down_under_the_status_line(self):
        server = ScriptedServer(after_request=update(RAW, RRE), ending="rst")
        run = Run(server.port, args=["/info"])
        server.join()
        self.assertEqual(run.code, 0, run.stderr)
        self.assertIn("KESTREL will limit the viewport to 640x464.", run.lines())
        self.check_picture(run.snapshot, 16)
        # The status line's text is drawn in colour 15 somewhere in the top row.
        _, _, rows = read_png(run.snapshot)
        self.assertIn(pc_colour(15), [p for row in rows[:16] for p in row])

    def test_typed_keys_reach_the_server_and_alt_esc_ends_the_viewer(self):
        server = ScriptedServer(after_request=update(RAW), ending="stay")
        run = Run(server.port, keys=b"a\r\x1b\x1b")
        server.join()
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(server.key_events, [(1, 0x61), (0, 0x61), (1, 0xFF0D), (0, 0xFF0D)])
        self.assertGreater(server.incremental_requests, 0)
        self.assertNotIn("Server disconnected!", run.lines())

    def test_authentication_is_refused_with_its_lines(self):
        server = ScriptedServer(security=2)
        run = Run(server.port, wait_key=None)
        server.join()
        self.assertEqual(run.code, 1, run.stderr)
        self.assertIn("The server requires authentication. "
                      "Unfortunately, this is not supported yet.", run.lines())

    def test_a_server_that_refuses_the_viewer_or_cannot_be_understood_gives_exit_code_1(self):
        error = "The server had reported some sort of error. Exiting to DOS."
        cases = [
            ("security type 0 and its reason",
             dict(security=0, after_security=u32(8) + b"go\raway!"),
             [error, "The server's reason: go\u266aaway!"]),
            ("a reason of 2^32 - 1 bytes that stops short",
             dict(security=0, after_security=u32(0xFFFFFFFF) + b"r" * 100000),
             [error, "The server's reason: " + "r" * 255]),
            ("an unknown security type", dict(security=5), [error]),
            ("an unknown message type", dict(after_request=b"\x07"),
             ["Unknown server message type 7. Exiting to DOS."]),
            ("an encoding never asked for", dict(after_request=update(rect(0, 0, 1, 1, 16))),
             ["Unknown rectangle encoding 16. Exiting to DOS."]),
            ("a short version line", dict(version=b"RFB 3.3\n"),
             ["The server did not send a protocol version. Exiting to DOS."]),
        ]
        for what, server_args, last_lines in cases:
            with self.subTest(what):
                server = ScriptedServer(**server_args)
                run = Run(server.port, snapshot=False)
                server.join()
                self.assertEqual(run.code, 1, run.stderr)
                self.assertEqual(run.lines()[-len(last_lines):], last_lines)

    def test_a_refused_port_ends_promptly_saying_why_with_exit_code_1(self):
        # A port bound and let go: nothing listens there (a server's listener
        # closed while its thread waits in accept would still take connections).
        unused = listen_low_port()
        port = unused.getsockname()[1]
        unused.close()
        run = Run(port, wait_key=None, snapshot=False, timeout=8)
        self.assertEqual(run.code, 1, run.stderr)
        self.assertEqual(run.lines()[-2:], [
            "Server disconnected!",
            "Could not connect to 127.0.0.1 port %d: connection refused." % port])


if __name__ == "__main__":
    unittest.main()
