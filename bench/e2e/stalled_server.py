"""A server that stops reading: how long Alt+Esc, or closing the window,
takes to end the viewer. The server (on 127.0.0.1, in a network namespace of
this script's own with only loopback in it and 4 KiB socket buffers) answers
the first request and then reads nothing; the viewer is left to fill every
buffer between them for --stuck seconds, --keys keys are typed, and then Esc
Esc (Alt+Esc at a terminal) or, with --window, the window is closed (the
WM_DELETE_WINDOW message a window manager sends; Xvfb runs in the namespace
too). Prints one JSON line: the time from that to the viewer's exit (null
when it had not ended within --limit seconds), and its exit code. Needs
root (or another way to make a network namespace)."""
import argparse
import ctypes
import json
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "pylib"))

from kestrel_testkit.netns import enter_loopback_namespace  # noqa: E402
from kestrel_testkit.processes import Processes  # noqa: E402
from kestrel_testkit.scripted_server import ScriptedServer  # noqa: E402
from kestrel_testkit.viewer import WAIT_LINE, environment, kestrel_binary  # noqa: E402
from kestrel_testkit.xservers import start_with_displayfd  # noqa: E402


class ClientMessage(ctypes.Structure):
    """Xlib's XClientMessageEvent, padded to the size of an XEvent."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 16)]


def close_window(display, pid):
    """Sends the viewer's window WM_DELETE_WINDOW, as a window manager does
    when its close button is pressed."""
    env = dict(os.environ, DISPLAY=display)
    found = subprocess.run(["xdotool", "search", "--pid", str(pid)], capture_output=True,
                           text=True, env=env).stdout.split()
    if not found:
        raise RuntimeError("the viewer has no window on " + display)
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    event = ClientMessage(type=33, window=int(found[0]),  # ClientMessage
                          message_type=x.XInternAtom(d, b"WM_PROTOCOLS", 0), format=32)
    event.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, event.window, 0, 0, ctypes.byref(event))
    x.XFlush(d)


def measure(binary, stuck, keys, limit, display=None):
    reading = threading.Event()  # never set: the server stops reading for good
    server = ScriptedServer(ending="stay", reading=reading)
    env = environment(env={"KESTREL_VIDEO": "window", "DISPLAY": display} if display else None)
    viewer = subprocess.Popen([binary, "127.0.0.1::%d" % server.port], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    output = b""
    deadline = time.monotonic() + 10
    while WAIT_LINE not in output and time.monotonic() < deadline:
        chunk = os.read(viewer.stdout.fileno(), 65536)
        if not chunk:
            break
        output += chunk
    threading.Thread(target=lambda: viewer.stdout.read(), daemon=True).start()
    viewer.stdin.write(b" ")
    viewer.stdin.flush()
    time.sleep(stuck)
    if keys:
        viewer.stdin.write(b"a" * keys)
        viewer.stdin.flush()
        time.sleep(0.5)
    began = time.monotonic()
    if display:
        close_window(display, viewer.pid)
    else:
        viewer.stdin.write(b"\x1b\x1b")
        viewer.stdin.flush()
    try:
        code = viewer.wait(limit)
        took = round(time.monotonic() - began, 4)
    except subprocess.TimeoutExpired:
        viewer.kill()
        viewer.wait()
        code, took = None, None
    return {"stuck_s": stuck, "keys_typed": keys,
            ("window_close" if display else "alt_esc") + "_to_exit_s": took,
            "exit_code": code, "limit_s": limit}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=None, help="the viewer (default: KESTREL_BIN)")
    parser.add_argument("--stuck", type=float, default=15.0,
                        help="seconds the server reads nothing before the keys")
    parser.add_argument("--keys", type=int, default=0, help="keys typed before Alt+Esc")
    parser.add_argument("--limit", type=float, default=120.0,
                        help="seconds to wait for the viewer's end")
    parser.add_argument("--window", action="store_true",
                        help="close the viewer's window on an Xvfb instead of Alt+Esc")
    args = parser.parse_args()
    enter_loopback_namespace(socket_buffer=4096)
    binary = kestrel_binary(args.binary)
    processes = Processes()
    try:
        display = None
        if args.window:
            _, display = start_with_displayfd(
                processes, "Xvfb", ["Xvfb", "-nolisten", "tcp", "-screen", "0", "800x600x24"])
        print(json.dumps(measure(binary, args.stuck, args.keys, args.limit, display)))
    finally:
        processes.stop_all()


if __name__ == "__main__":
    main()
