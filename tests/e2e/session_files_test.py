"""Sessions as files, end to end: a session recorded with --record plays back
with --play to the same picture as the live one, at its recorded pace; a file
written here by hand plays to the picture it holds; a bad file gets one line
and exit status 1, never a hang; --snapshot writes the first whole picture
and ends, the same picture /EOF ends with."""
import os
import shutil
import struct
import subprocess
import time
import unittest
import zlib

from kestrel_testkit import scratch, xservers
from kestrel_testkit.palette import pc_colour
from kestrel_testkit.pngread import read_png
from kestrel_testkit.processes import Processes
from kestrel_testkit.rfb import free_low_port, rect, server_init, u32, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import environment, kestrel_binary
from kestrel_testkit.xservers import Desktop

# The pixel formats of a ServerInit: the one the viewer announces by default,
# and the 8-bit true colour /COLOR asks for.
DESIGNED = bytes([8, 8, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0])
BGR233 = bytes([8, 8, 0, 1, 0, 7, 0, 7, 0, 3, 0, 3, 6, 0, 0, 0])
# A little desktop, 8 x 2, and a Raw picture that fills it.
PIXELS = bytes([0, 8, 9, 100, 170, 246, 247, 255, 255, 0, 34, 51, 68, 85, 102, 119])
PICTURE = update(rect(0, 0, 8, 2, 0) + PIXELS)


def fbs(blocks):
    """An FBS 1.0 file of (data, milliseconds) blocks."""
    out = b"FBS 001.000\n"
    for data, ms in blocks:
        out += u32(len(data)) + data + bytes(-len(data) % 4) + u32(ms)
    return out


def fbs_blocks(path):
    """The (data, milliseconds) blocks of an FBS file, as a player reads them."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:12] == b"FBS 001.000\n", data[:12]
    blocks, at = [], 12
    while at < len(data):
        (n,) = struct.unpack(">I", data[at:at + 4])
        body = data[at + 4:at + 4 + n]
        at += 4 + n + (-n % 4)
        (ms,) = struct.unpack(">I", data[at:at + 4])
        at += 4
        blocks.append((body, ms))
    return blocks


def handshake(width, height, pixel_format, name=b"played"):
    return [(b"RFB 003.003\n", 0), (u32(1), 1),
            (server_init(width, height, name, pixel_format), 2)]


class Viewer:
    """One run of the viewer, headless, standard input closed; `took` is the
    time from spawn to its end."""

    def __init__(self, args, env=None, stdin=subprocess.DEVNULL, timeout=60):
        start = time.monotonic()
        proc = subprocess.run([kestrel_binary(), *args], stdin=stdin, capture_output=True,
                              env=environment(env=env), timeout=timeout)
        self.took = time.monotonic() - start
        self.code = proc.returncode
        self.stdout = proc.stdout.decode("utf-8", "replace")
        self.stderr = proc.stderr.decode("utf-8", "replace")


class Files(unittest.TestCase):
    def setUp(self):
        self.tmp = scratch.folder("kestrel-files-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def path(self, name, data=None):
        path = os.path.join(self.tmp, name)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        return path

    def play(self, data, *args, **kw):
        shot = self.path("played.png")
        run = Viewer(["--play=" + self.path("s.fbs", data), "--snapshot=" + shot, *args], **kw)
        return run, shot


class HandWrittenFiles(Files):
    def test_a_file_written_by_hand_plays_to_its_picture_at_its_pace(self):
        data = fbs(handshake(8, 2, DESIGNED) + [(PICTURE, 400), (b"\x02", 700)])
        run, shot = self.play(data)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertGreaterEqual(run.took, 0.7, "the blocks came before their time")
        self.assertLess(run.took, 5)
        self.assertNotIn("VNC host:", run.stdout)
        self.assertNotIn("Press a key", run.stdout)
        _, _, rows = read_png(shot)
        expected = [pc_colour((v + 8) // 17) for v in PIXELS]
        self.assertEqual(rows[0][:8] + rows[1][:8], expected)

    def test_a_bgr233_recording_shows_as_color_shows_the_same_stream(self):
        # The same bytes from a server to a /COLOR viewer, and from a file.
        server = ScriptedServer(width=8, height=2, pixel_format=BGR233, after_request=PICTURE,
                                ending="stay")
        live = self.path("live.png")
        # Headless whatever the environment says.
        run = Viewer(["/COLOR", "--snapshot=" + live, "127.0.0.1::%d" % server.port],
                     env={"KESTREL_VIDEO": "window", "DISPLAY": ":9999"})
        server.join()
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(run.stderr, "")
        played, shot = self.play(fbs(handshake(8, 2, BGR233) + [(PICTURE, 10)]))
        self.assertEqual(played.code, 0, played.stderr)
        self.assertEqual(read_png(shot), read_png(live))
        # Not the default rule: 100 is not colour 6 there.
        self.assertNotEqual(read_png(shot)[2][0][3], pc_colour(6))

    def test_recordings_of_other_formats_show_each_pixel_as_its_nearest_colour(self):
        # Colours that are the palette's own, so that the nearest is plain.
        colours = [((0, 0, 0), 0), ((0, 0, 170), 1), ((0, 170, 0), 2), ((170, 0, 0), 4),
                   ((85, 85, 85), 8), ((255, 255, 85), 14), ((255, 255, 255), 15),
                   ((170, 0, 170), 5)]
        formats = {
            # bits, big endian, maxima, shifts
            "32-bit little-endian": (32, 0, (255, 255, 255), (16, 8, 0)),
            "32-bit big-endian BGR": (32, 1, (255, 255, 255), (0, 8, 16)),
            "16-bit RGB565": (16, 1, (31, 63, 31), (11, 5, 0)),
            "16-bit little-endian RGB555": (16, 0, (31, 31, 31), (10, 5, 0)),
            "8-bit RGB332": (8, 0, (7, 7, 3), (5, 2, 0)),
        }
        for what, (bits, big, maxima, shifts) in formats.items():
            with self.subTest(what):
                def pixel(rgb):
                    v = 0
                    for c, m, sh in zip(rgb, maxima, shifts):
                        v |= ((c * m + 127) // 255) << sh
                    return v.to_bytes(bits // 8, "big" if big else "little")
                fmt = bytes([bits, 24 if bits > 8 else 8, big, 1]) + b"".join(
                    struct.pack(">H", m) for m in maxima) + bytes(shifts) + bytes(3)
                raw = b"".join(pixel(rgb) for rgb, _ in colours)
                # RRE over the second row: a background and one subrectangle.
                rre = u32(1) + pixel(colours[6][0]) + pixel(colours[3][0]) + \
                    struct.pack(">HHHH", 2, 0, 3, 1)
                picture = update(rect(0, 0, 8, 1, 0) + raw, rect(0, 1, 8, 1, 2) + rre)
                run, shot = self.play(fbs(handshake(8, 2, fmt) + [(picture, 5)]))
                self.assertEqual(run.code, 0, run.stderr)
                _, _, rows = read_png(shot)
                self.assertEqual(rows[0][:8], [pc_colour(i) for _, i in colours])
                self.assertEqual(rows[1][:8], [pc_colour(15)] * 2 + [pc_colour(4)] * 3 +
                                 [pc_colour(15)] * 3)

    def test_a_colour_map_recording_shows_its_pixels_through_the_recorded_map(self):
        fmt = bytes([8, 8, 0, 0]) + bytes(12)
        entries = [(0, 0, 170), (255, 255, 85), (0, 170, 0)]
        colour_map = b"\x01\x00" + struct.pack(">HH", 10, len(entries)) + b"".join(
            struct.pack(">HHH", *(c * 257 for c in rgb)) for rgb in entries)
        picture = update(rect(0, 0, 8, 2, 0) + bytes([10, 11, 12, 10] * 4))
        run, shot = self.play(fbs(handshake(8, 2, fmt) + [(colour_map, 3), (picture, 5)]))
        self.assertEqual(run.code, 0, run.stderr)
        _, _, rows = read_png(shot)
        self.assertEqual(rows[0][:4], [pc_colour(1), pc_colour(14), pc_colour(2), pc_colour(1)])

    def test_wide_pixels_draw_in_every_encoding(self):
        # Colours that are the palette's own: black, blue, green, red, dark
        # grey, yellow, white, magenta.
        rgbs = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (170, 0, 0), (85, 85, 85),
                (255, 255, 85), (255, 255, 255), (170, 0, 170)]
        formats = {
            # bits, depth, big endian, maxima, shifts, what ZRLE sends of a
            # pixel: all of it, or its low or high three bytes
            "32-bit little-endian": (32, 24, 0, (255, 255, 255), (16, 8, 0), "low"),
            "32-bit big-endian, colours in the high bytes":
                (32, 24, 1, (255, 255, 255), (24, 16, 8), "high"),
            "32-bit of depth 32": (32, 32, 0, (255, 255, 255), (16, 8, 0), "all"),
            "16-bit RGB565 big-endian": (16, 16, 1, (31, 63, 31), (11, 5, 0), "all"),
        }
        for what, (bits, depth, big, maxima, shifts, cpixel) in formats.items():
            with self.subTest(what):
                order = "big" if big else "little"

                def value(i):
                    v = 0
                    for c, m, sh in zip(rgbs[i], maxima, shifts):
                        v |= ((c * m + 127) // 255) << sh
                    return v

                def pixel(i):
                    return value(i).to_bytes(bits // 8, order)

                def cp(i):
                    if cpixel == "low":
                        return (value(i) & 0xFFFFFF).to_bytes(3, order)
                    if cpixel == "high":
                        return (value(i) >> 8).to_bytes(3, order)
                    return pixel(i)

                fmt = bytes([bits, depth, big, 1]) + b"".join(
                    struct.pack(">H", m) for m in maxima) + bytes(shifts) + bytes(3)
                zrle = zlib.compressobj()

                def zrle_data(tiles):
                    data = zrle.compress(tiles) + zrle.flush(zlib.Z_SYNC_FLUSH)
                    return u32(len(data)) + data

                # ZRLE over the desktop, one raw tile: the colours, then the
                # same backwards.
                backwards = list(range(8)) + list(range(7, -1, -1))
                raw_tile = b"\x00" + b"".join(cp(i) for i in backwards)
                # ZRLE of 4 x 1 at 2,1: palette runs of white and red, three
                # whites as a run, then one red alone.
                runs_tile = b"\x82" + cp(6) + cp(3) + b"\x80\x02\x01"
                # Zlib of 2 x 1 at 0,1: green and magenta.
                zl = zlib.compress(pixel(2) + pixel(7))
                # Hextile of 2 x 1 at 6,1: one tile, a yellow background.
                picture = update(rect(0, 0, 8, 2, 16) + zrle_data(raw_tile),
                                 rect(2, 1, 4, 1, 16) + zrle_data(runs_tile),
                                 rect(0, 1, 2, 1, 6) + u32(len(zl)) + zl,
                                 rect(6, 1, 2, 1, 5) + b"\x02" + pixel(5))
                run, shot = self.play(fbs(handshake(8, 2, fmt) + [(picture, 5)]))
                self.assertEqual(run.code, 0, run.stdout + run.stderr)
                _, _, rows = read_png(shot)
                self.assertEqual(rows[0][:8], [pc_colour(i) for i in (0, 1, 2, 4, 8, 14, 15, 5)])
                self.assertEqual(rows[1][:8], [pc_colour(i) for i in (2, 5, 15, 15, 15, 4, 14, 14)])

    def test_a_recording_holds_every_encoding_its_viewer_asked_for(self):
        # A Hextile tile of one background colour, and a CopyRect of it.
        hextile = update(rect(0, 0, 8, 2, 5) + b"\x02\xff",
                         rect(4, 0, 4, 2, 1) + struct.pack(">HH", 0, 0))
        run, shot = self.play(fbs(handshake(8, 2, DESIGNED) + [(hextile, 5)]))
        self.assertEqual(run.code, 0, run.stdout + run.stderr)
        _, _, rows = read_png(shot)
        self.assertEqual(rows[0][:8], [pc_colour(15)] * 8)

    def test_a_format_it_cannot_show_is_one_line(self):
        run, _ = self.play(fbs(handshake(8, 2, bytes([24, 24, 0, 1]) + bytes(12)) +
                               [(PICTURE, 5)]))
        self.assertEqual(run.code, 1, run.stderr)
        self.assertIn("The recording's pixel format (24 bits, true colour) is not one this "
                      "viewer shows.", run.stdout)

    def test_a_zero_length_block_ends_the_data(self):
        data = fbs(handshake(8, 2, DESIGNED) + [(PICTURE, 5)]) + u32(0) + u32(6) + \
            fbs([(update(rect(0, 0, 8, 2, 2) + u32(0) + b"\x0f"), 7)])[12:]
        run, shot = self.play(data)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(read_png(shot)[2][0][0], pc_colour(0),
                         "the block after the end was played")

    def test_without_a_snapshot_the_picture_stays_until_alt_esc(self):
        data = self.path("s.fbs", fbs(handshake(8, 2, DESIGNED) + [(PICTURE, 5)]))
        proc = subprocess.Popen([kestrel_binary(), "--play=" + data], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                env=environment())
        try:
            with self.assertRaises(subprocess.TimeoutExpired):
                proc.wait(1.0)
            proc.stdin.write(b"\x1b\x1b")  # Alt+Esc at a pipe
            proc.stdin.flush()
            self.assertEqual(proc.wait(10), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.communicate()

    def test_bad_files_get_one_line_and_exit_status_one(self):
        good = fbs(handshake(8, 2, DESIGNED) + [(PICTURE, 5)])
        cases = [
            ("not FBS", b"RFB 003.003\n" + good[12:], "is not an FBS 1.x session file", False),
            ("empty", b"", "is not an FBS 1.x session file", False),
            ("FBS 2", b"FBS 002.000\n" + good[12:], "is not an FBS 1.x session file", False),
            ("a length beyond the file", good + u32(1000) + b"abcd", "is cut short", True),
            ("a length of 2^32 - 1", good + u32(0xFFFFFFFF) + u32(9), "is cut short", True),
            ("a cut inside the time", good + u32(4) + b"\x02\x02\x02\x02\x00", "is cut short",
             True),
            ("a time going back", good + fbs([(b"\x02", 4)])[12:], "goes back in time", True),
        ]
        for what, data, says, plays in cases:
            with self.subTest(what):
                shot = self.path("played.png")
                if os.path.exists(shot):
                    os.unlink(shot)
                run, shot = self.play(data, timeout=20)
                self.assertEqual(run.code, 1, run.stderr)
                lines = run.stderr.splitlines()
                self.assertEqual(len(lines), 1, run.stderr)
                self.assertIn(says, lines[0])
                # A file cut short plays up to the cut first.
                self.assertEqual(os.path.exists(shot), plays)
                if plays:
                    self.assertEqual(read_png(shot)[2][0][7], pc_colour(15))

    def test_files_that_cannot_be_used_end_the_start_before_any_connection(self):
        server = ScriptedServer(after_request=PICTURE, accept_timeout=2)
        cases = [
            (["--play=" + self.path("missing.fbs")], "cannot read the session file"),
            (["--play=" + self.tmp], "is not a regular file"),
            (["--record=" + os.path.join(self.tmp, "no", "such.fbs"),
              "127.0.0.1::%d" % server.port], "cannot create the session file"),
        ]
        for args, says in cases:
            with self.subTest(args[0]):
                run = Viewer(args, timeout=20)
                self.assertEqual(run.code, 1, run.stderr)
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                self.assertIn(says, run.stderr)
                self.assertNotIn("KESTREL", run.stdout, "the program started")
        server.join()
        self.assertIsNone(server.conn, "a connection was opened")

    def test_a_recorded_password_session_plays_without_one(self):
        challenge = bytes(range(16))
        server = ScriptedServer(width=8, height=2, security=2, challenge=challenge,
                                after_request=PICTURE, ending="stay")
        record = self.path("rec.fbs")
        live = self.path("live.png")
        passwd = self.path("passwd", bytes(8))
        os.chmod(passwd, 0o600)
        run = Viewer(["--record=" + record, "--snapshot=" + live, "127.0.0.1::%d" % server.port],
                     env={"KESTREL_PASSWD_FILE": passwd})
        server.join()
        self.assertEqual(run.code, 0, run.stderr)
        joined = b"".join(d for d, _ in fbs_blocks(record))
        self.assertTrue(joined.startswith(b"RFB 003.003\n" + u32(1) + u32(8 << 16 | 2)))
        self.assertNotIn(challenge, joined)
        with open(record, "rb") as f:
            played, shot = self.play(f.read())
        self.assertEqual(played.code, 0, played.stderr)
        self.assertEqual(read_png(shot), read_png(live))


class NoWholePicture(Files):
    """--snapshot with a server that never sends the whole view: one line,
    exit status 1, and the path left as it was, never a PNG of the part that
    came. One case waits out the 30 seconds."""

    def test_the_run_fails_and_the_path_stays_as_it_was(self):
        half = update(rect(0, 0, 8, 1, 0) + PIXELS[:8])
        cases = [("the server goes first", "fin", "Server disconnected!", 0),
                 ("30 seconds pass", "stay", "No complete picture came within 30 seconds.", 30)]
        for what, ending, line, seconds in cases:
            with self.subTest(what):
                shot = self.path("shot.png", b"an older picture")
                server = ScriptedServer(width=8, height=2, after_request=half, ending=ending)
                run = Viewer(["--snapshot=" + shot, "127.0.0.1::%d" % server.port])
                server.join()
                self.assertEqual(run.code, 1, run.stderr)
                self.assertEqual(run.stdout.split("\n")[-2:], [line, ""])
                self.assertEqual(run.stderr, "")
                with open(shot, "rb") as f:
                    self.assertEqual(f.read(), b"an older picture")
                self.assertGreaterEqual(run.took, seconds)
                self.assertLess(run.took, seconds + 10)


class JavaViewerRecording(Files):
    """fixtures/tightvnc_java_raw.fbs was recorded once with TightVNC's Java
    viewer (Debian's tightvnc-java 1.3.10, Raw chosen in its options, cursor
    shape updates off) against x11vnc over a 64 x 48 Xvfb on 127.0.0.1, its
    Record button pressed with xdotool while the root window went from
    #aa0000 to #00aa00 to #aaaaaa. It holds 32-bit little-endian pixels, the
    handshake the Java viewer writes, and a whole picture in each of its
    three blocks. Playing it needs no JRE."""
    FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures",
                           "tightvnc_java_raw.fbs")

    def test_it_plays_each_of_its_pictures_in_the_colour_recorded(self):
        blocks = fbs_blocks(self.FIXTURE)
        self.assertEqual(len(blocks), 3)
        joined = b"".join(d for d, _ in blocks)
        self.assertEqual(joined[20:24], bytes([32, 24, 0, 1]), "not 32-bit true colour")
        # The file up to each block, played: red, then green, then grey.
        for count, colour in ((1, 4), (2, 2), (3, 7)):
            with self.subTest(blocks=count):
                run, shot = self.play(fbs(blocks[:count]))
                self.assertEqual(run.code, 0, run.stderr)
                _, _, rows = read_png(shot)
                self.assertEqual({p for row in rows[:48] for p in row[:64]}, {pc_colour(colour)})
                self.assertGreaterEqual(run.took, blocks[count - 1][1] / 1000.0)


class RecordedAgainstARealServer:
    """A class sets `programs`, `args` (the viewer's switches) and `start`."""

    @classmethod
    def setUpClass(cls):
        xservers.require_programs(cls.programs + ["xsetroot", "xwud", "xwd", "ss"])
        cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, cls.processes.dir, True)
        cls.addClassCleanup(cls.processes.stop_all)
        cls.start()
        desktop = Desktop(cls.processes, cls.display)
        desktop.root_colour((47, 111, 159))
        bars = [(0, 0, 0), (0, 0, 255), (0, 255, 0), (0, 255, 255),
                (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255)]
        desktop.window(8, 8, [[bars[x // 40] for x in range(320)] for _ in range(96)])
        desktop.solid(400, 300, 300, 200, (200, 40, 91))
        desktop.wait_until_shown()

    def setUp(self):
        self.tmp = scratch.folder("kestrel-recorded-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def server(self):
        return "127.0.0.1::%d" % self.port

    def test_a_recorded_session_plays_back_to_the_live_picture_in_its_time(self):
        live = os.path.join(self.tmp, "live.png")
        record = os.path.join(self.tmp, "session.fbs")
        run = Viewer([*self.args, "--snapshot=" + live, "--record=" + record, self.server()])
        self.assertEqual(run.code, 0, run.stderr)
        blocks = fbs_blocks(record)
        joined = b"".join(d for d, _ in blocks)
        self.assertTrue(joined.startswith(b"RFB 003.003\n" + u32(1)), joined[:16])
        self.assertEqual(joined[20:36], self.recorded_format)
        recorded = blocks[-1][1] / 1000.0
        shot = os.path.join(self.tmp, "played.png")
        played = Viewer(["--play=" + record, "--snapshot=" + shot])
        self.assertEqual(played.code, 0, played.stderr)
        self.assertEqual(read_png(shot), read_png(live))
        colours = {pixel for row in read_png(live)[2] for pixel in row}
        self.assertGreater(len(colours), 2, "the live picture is not the desktop")
        self.assertGreaterEqual(played.took, recorded)
        self.assertLess(played.took, recorded + 2.0)

    def test_the_snapshot_is_the_picture_eof_ends_with(self):
        snapshot = os.path.join(self.tmp, "snapshot.png")
        run = Viewer([*self.args, "--snapshot=" + snapshot, self.server()])
        self.assertEqual(run.code, 0, run.stderr)
        self.assertNotIn("VNC host:", run.stdout)
        eof = os.path.join(self.tmp, "eof.png")
        ended = Viewer([*self.args, "/EOF", self.server()], env={"KESTREL_SNAPSHOT": eof})
        self.assertEqual(ended.code, 0, ended.stderr)
        self.assertEqual(read_png(snapshot), read_png(eof))


class X11vncRecorded(RecordedAgainstARealServer, unittest.TestCase):
    programs = ["Xvfb", "x11vnc"]
    args = []
    recorded_format = DESIGNED

    @classmethod
    def start(cls):
        cls.display = xservers.start_xvfb(cls.processes, (800, 600))
        cls.port = xservers.start_x11vnc(cls.processes, cls.display, "-nocursor", "-noscr",
                                         "-nowf")


class XtigervncRecorded(RecordedAgainstARealServer, unittest.TestCase):
    programs = ["Xtigervnc"]
    args = ["/COLOR"]  # it refuses the format the viewer announces by default
    recorded_format = BGR233

    @classmethod
    def start(cls):
        cls.port = free_low_port()
        vnc, cls.display = xservers.start_with_displayfd(
            cls.processes, "Xtigervnc",
            ["Xtigervnc", "-geometry", "800x600", "-depth", "24", "-interface", "127.0.0.1",
             "-SecurityTypes", "None", "-rfbport", str(cls.port), "-nolisten", "tcp",
             "-nocursor"])
        xservers.check_listens_on_loopback_only(vnc, cls.port, "Xtigervnc")


if __name__ == "__main__":
    unittest.main()
