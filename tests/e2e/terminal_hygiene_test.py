"""What a hostile server sends never reaches the user's terminal as control:
every byte value, C1 controls and CSI, OSC and DCS sequences in the version
text and the desktop name, shown as they are and through the "/DEBUG" dump.
Standard output stays valid UTF-8 and, decoded, holds no ESC and no C1
control (U+0080-U+009F)."""
import shutil
import unittest

from kestrel_testkit.rfb import u32, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import Run

SEQUENCES = (
    b"\x1b[31m", b"\x1b[2J", b"\x1b[?1049h", b"\x1b[6n",        # CSI: colour, clear, screen, report
    b"\x1b]0;title\x07", b"\x1b]52;c;aGk=\x07", b"\x1b]2;t\x1b\\",  # OSC: title, clipboard
    b"\x1bP1$r\x1b\\", b"\x1bc",                                  # DCS, reset
    b"\x9b31m", b"\x9d0;x\x9c", b"\x90q\x9c",                     # the same in 8-bit C1
    b"\xc2\x9b31m", b"\xc2\x85",                                  # C1 as UTF-8
    b"\xe2\x82")                                                  # a cut UTF-8 sequence
NAME = bytes(range(256)) + b"".join(SEQUENCES)
VERSION = b"\x1b[2J\x9b\x85\x1b]0;\x07\n"  # 11 bytes shown as the version, then byte 10
CUT_TEXT = b"\x03\x00\x00\x00" + u32(len(NAME)) + NAME


class TerminalHygiene(unittest.TestCase):
    def test_standard_output_holds_no_terminal_control(self):
        for args in ([], ["/DEBUG"]):
            with self.subTest(args=args):
                server = ScriptedServer(name=NAME, version=VERSION,
                                        after_request=CUT_TEXT + update(), ending="fin")
                run = Run(server.port, args=args, snapshot=False)
                self.addCleanup(shutil.rmtree, run.tmp, True)
                server.join()
                self.assertIsNone(server.error)
                self.assertEqual(run.code, 0, run.stderr)
                text = run.stdout.decode("utf-8")  # strict: fails on a malformed sequence
                controls = [hex(ord(c)) for c in text if c == "\x1b" or "\x80" <= c <= "\x9f"]
                self.assertEqual(controls, [])
                lines = text.splitlines()
                self.assertEqual(lines[-1], "Server disconnected!")
                # The name and the version are shown, not dropped: their printable
                # parts are there. (C0 controls act on the console as they would on
                # DOS, so the name spans several lines.)
                self.assertEqual(text.count("Host title: "), 1, lines)
                title = text.split("Host title: ")[1].split("Sending pixel format")[0]
                for fragment in ("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "[31m", "]0;title", "]52;c;aGk="):
                    self.assertIn(fragment, title)
                self.assertTrue(any(line.startswith("Server version: ") and "[2J" in line
                                    for line in lines), lines)
                if args:
                    # The dump ran over these bytes: their values are listed.
                    self.assertTrue(any(" 27 " in line and " 155 " in line and " 133 " in line
                                        for line in lines), lines)


if __name__ == "__main__":
    unittest.main()
