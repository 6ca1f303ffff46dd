"""The scripted server of the measurements and what it plays: whole 640 x 480
Raw frames of a photograph-like gradient, streamed for a time or sent once."""
import time

from kestrel_testkit.rfb import TRUE_COLOUR_8, rect, update
from kestrel_testkit.scripted_server import ScriptedServer

WIDTH, HEIGHT = 640, 480


def serve(play, width=WIDTH, height=HEIGHT, keep_open=False):
    """One session on 127.0.0.1: the handshake for a width x height desktop,
    then, after the first non-incremental request, `play(conn, server)` while
    the client's requests and key events are noted with their times; then a
    close, unless `keep_open`, in which case the client's messages are read
    until it goes (server.finish() makes it go)."""
    return ScriptedServer(width, height, name=b"stream", play=play,
                          ending="stay" if keep_open else "fin", pixel_format=TRUE_COLOUR_8,
                          accept_timeout=60, timeout=None)


def picture_row(width, row):
    """One row of the streamed picture: a gradient with some grain."""
    out = bytearray(width)
    for column in range(width):
        grain = ((column * 2654435761) ^ (row * 40503)) & 0xFFFFFFFF
        grain ^= grain >> 13
        out[column] = ((column * 255 // max(width - 1, 1) + row * 255 // 479) // 2 +
                       (grain & 15)) & 0xFF
    return bytes(out)


def frame_bytes():
    """A whole-screen Raw update, and its pixels."""
    pixels = b"".join(picture_row(WIDTH, row) for row in range(HEIGHT))
    return update(rect(0, 0, WIDTH, HEIGHT, 0)) + pixels, pixels


def stream_for(frame, seconds):
    """Whole frames, one after another, for the given time."""
    def play(conn, server):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            conn.sendall(frame)
            server.frames += 1
    return play


def one_picture(frame):
    """One frame, then nothing."""
    def play(conn, server):
        conn.sendall(frame)
        server.frames += 1
    return play
