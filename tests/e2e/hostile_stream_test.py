"""End to end over a real socket: a scripted server that closes, resets or
stalls at any point, streams delivered in any pieces, and payloads far larger
than the viewer's buffer. The viewer must end cleanly and promptly, draw the
same picture whatever the pieces, and keep its memory bounded."""
import os
import random
import unittest
from concurrent.futures import ThreadPoolExecutor

from kestrel_testkit.palette import pc_colour
from kestrel_testkit.pngread import read_png
from kestrel_testkit.rfb import rect, u16, u32, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import Run

RAW = rect(1, 1, 4, 2, 0) + bytes([0, 8, 9, 255, 100, 17, 34, 246])
RRE = (rect(10, 20, 6, 4, 2) + u32(2) + b"\x04" + b"\x05" + u16(1) + u16(1) + u16(2) + u16(2) +
       b"\xc8" + u16(5) + u16(3) + u16(1) + u16(1))
COLOUR_MAP = b"\x01\x00" + u16(3) + u16(1) + u16(0xFFFF) + u16(0) + u16(0)
FIXTURE = update(RAW, RRE) + COLOUR_MAP + b"\x02" + b"\x03\x00\x00\x00" + u32(4) + b"clip" + \
    update(rect(0, 0, 3, 1, 0) + bytes([51, 51, 51]))
HANDSHAKE_BYTES = 12 + 4 + 24 + len(b"scripted")
# Viewers run side by side (most of a run is waiting on the network), two per
# core at most: the one-second bound on ending is about the viewer, not about
# a crowded machine. Eight at once on two cores was seen to hold it.
WORKERS = min(8, 2 * len(os.sched_getaffinity(0)))


def without_repeated_requests(data):
    """The client's bytes with each run of identical incremental requests
    counted once (how many there are depends on the passes)."""
    out, last, i = bytearray(), None, 0
    sizes = {0: 20, 3: 10, 4: 8}
    while i < len(data):
        if data[i] == 2:
            n = 4 + 4 * int.from_bytes(data[i + 2:i + 4], "big")
        else:
            n = sizes.get(data[i], 12 if i == 0 else 1)
        message = bytes(data[i:i + n])
        if not (n == 10 and message == last):
            out += message
        last = message
        i += n
    return bytes(out)


def run_session(**server_args):
    server = ScriptedServer(**server_args)
    run = Run(server.port, timeout=30)
    server.join()
    return server, run


class Closing(unittest.TestCase):
    def test_a_server_that_closes_or_resets_after_any_byte_ends_the_viewer_cleanly(self):
        total = HANDSHAKE_BYTES + len(FIXTURE)
        cases = [(offset, ending) for offset in range(total + 1) for ending in ("fin", "rst")]

        def one(case):
            offset, ending = case
            server, run = run_session(after_request=FIXTURE, ending=ending, close_after=offset)
            return case, server, run

        with ThreadPoolExecutor(max_workers=WORKERS) as pool:
            results = list(pool.map(one, cases))
        for (offset, ending), server, run in results:
            context = f"{ending} after {offset} bytes"
            self.assertIsNone(server.error, context)
            self.assertEqual(run.code, 0, context + " " + run.stderr.decode(errors="replace"))
            self.assertEqual(run.lines()[-1], "Server disconnected!", context)
            self.assertNotIn(b"Hit any key", run.stdout, context)
            self.assertIsNotNone(server.closed_at, context)
            self.assertLess(run.ended_at - server.closed_at, 1.0, context)

    def test_a_server_that_stalls_mid_message_still_lets_alt_esc_end_the_viewer(self):
        stalled = update(rect(0, 0, 100, 100, 0)) + bytes(150)  # a row and a half
        server = ScriptedServer(after_request=stalled, ending="stay")
        run = Run(server.port, keys=b"\x1b\x1b", timeout=20)
        server.join()
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(server.key_events, [], "Alt+Esc is not sent")
        self.assertNotIn("Server disconnected!", run.lines())


class Pieces(unittest.TestCase):
    def test_the_picture_and_the_bytes_sent_are_the_same_in_any_pieces(self):
        rng = random.Random(1234)
        deliveries = {
            "whole": None,
            "byte by byte": lambda n: [1] * n,
            "random": lambda n: [rng.randrange(1, 40) for _ in range(n // 10)],
        }
        deliveries.update({f"split at {k}": (lambda k: lambda n: [k])(k)
                           for k in range(1, len(FIXTURE))})

        def one(item):
            name, chunks = item
            server, run = run_session(after_request=FIXTURE, ending="fin", chunks=chunks,
                                      chunk_pause=0.002 if chunks else 0.0)
            return name, server, run

        with ThreadPoolExecutor(max_workers=WORKERS) as pool:
            results = list(pool.map(one, deliveries.items()))
        _, first_server, first_run = results[0]
        expected_rows = read_png(first_run.snapshot)[2]
        expected_sent = without_repeated_requests(first_server.received)
        self.assertEqual(expected_rows[0][0], (255, 0, 0), "the colour map made index 3 red")
        for name, server, run in results:
            self.assertEqual(run.code, 0, name)
            self.assertEqual(read_png(run.snapshot)[2], expected_rows, name)
            self.assertEqual(without_repeated_requests(server.received), expected_sent, name)


def raw_stream(width, height, rows_per_piece=64):
    yield update(rect(0, 0, width, height, 0))
    row = bytes((i * 7) & 0xFF for i in range(width))
    for y in range(0, height, rows_per_piece):
        yield row * min(rows_per_piece, height - y)
    yield b"\x02"


class LargePayloads(unittest.TestCase):
    def test_cut_text_of_nothing_and_of_ten_megabytes_between_updates(self):
        def stream():
            yield update(RAW) + b"\x03\x00\x00\x00" + u32(0)
            yield b"\x03\x00\x00\x00" + u32(10_000_000)
            for _ in range(100):
                yield b"x" * 100_000
            yield update(rect(0, 0, 3, 1, 0) + bytes([255, 255, 255]))

        server, run = run_session(after_request=stream(), ending="fin")
        self.assertEqual(run.code, 0, run.stderr)
        rows = read_png(run.snapshot)[2]
        self.assertEqual(rows[0][:3], [(255, 255, 255)] * 3, "the update after the text is drawn")

    def test_a_30_megabyte_raw_rectangle_streams_through_in_bounded_memory(self):
        _, small = run_session(after_request=raw_stream(64, 64), ending="fin")
        _, large = run_session(after_request=raw_stream(6000, 5000), ending="fin")
        self.assertEqual(small.code, 0, small.stderr)
        self.assertEqual(large.code, 0, large.stderr)
        self.assertGreater(small.peak_rss_kib, 0)
        self.assertLess(large.peak_rss_kib - small.peak_rss_kib, 4096,
                        f"peak RSS {large.peak_rss_kib} KiB against {small.peak_rss_kib} KiB")
        rows = read_png(large.snapshot)[2]
        self.assertEqual(rows[0][1], rows[479][1], "every row of the visible part was drawn")

    def test_an_rre_rectangle_of_100000_subrectangles(self):
        def stream():
            yield update(rect(0, 0, 640, 480, 2) + u32(100_000) + b"\x01")
            piece = b"".join(bytes([i % 16]) + u16(i % 640) + u16(i % 480) + u16(1) + u16(1)
                             for i in range(1000))
            for _ in range(100):
                yield piece
            yield b"\x02"

        server, run = run_session(after_request=stream(), ending="fin")
        self.assertEqual(run.code, 0, run.stderr)
        rows = read_png(run.snapshot)[2]
        # Subrectangle 999 (colour 7) is the last to paint its pixel; the background is 1.
        self.assertEqual(rows[999 % 480][999 % 640], pc_colour(7))
        self.assertEqual(rows[479][639], pc_colour(1))


if __name__ == "__main__":
    unittest.main()
