"""/CLIP end to end: the viewer in a window on an Xvfb of its own, against
x11vnc over Xvfb and against Xtigervnc, each on 127.0.0.1 behind the test
kit's recording proxy, with xclip on both displays.

x11vnc takes plain cut text only (its extended clipboard takes no notices),
so what the host copies reaches it as Latin-1, a character beyond that as
'?', one ClientCutText per copy; its own text reaches the host's CLIPBOARD
as UTF-8. Xtigervnc speaks the extended clipboard, so both ways carry UTF-8
intact, with CR LF line ends on the wire and LF on either display.

xclip serves the bytes it is given for whatever target it is asked for, so
on x11vnc's display, which asks for and serves STRING, the test gives and
reads Latin-1 under that target, as X programs do."""
import ctypes
import os
import shutil
import struct
import subprocess
import time
import unittest
import zlib

from kestrel_testkit import xservers
from kestrel_testkit.processes import Processes
from kestrel_testkit.proxy import RecordingProxy
from kestrel_testkit.rfb import free_low_port
from kestrel_testkit.viewer import Kestrel, Run

# Xlib and Mesa keep allocations in libraries SDL unloads before the exit,
# which no suppression can name: a window's run keeps no leak check.
NO_LEAK_CHECK = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))

NOTIFY, PROVIDE, TEXT = 1 << 27, 1 << 28, 1

_VP, _UL, _INT = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
SELECTION_REQUEST, SELECTION_NOTIFY, PROPERTY_NOTIFY = 30, 31, 28
PROPERTY_DELETE, PROPERTY_CHANGE_MASK = 1, 1 << 22


class _XSelectionEvent(ctypes.Structure):
    """XSelectionRequestEvent; without owner, it is XSelectionEvent."""
    _fields_ = [("type", _INT), ("serial", _UL), ("send_event", _INT), ("display", _VP),
                ("owner", _UL), ("requestor", _UL), ("selection", _UL), ("target", _UL),
                ("property", _UL), ("time", _UL)]


class _XSelectionNotify(ctypes.Structure):
    _fields_ = [("type", _INT), ("serial", _UL), ("send_event", _INT), ("display", _VP),
                ("requestor", _UL), ("selection", _UL), ("target", _UL), ("property", _UL),
                ("time", _UL)]


class _XPropertyEvent(ctypes.Structure):
    _fields_ = [("type", _INT), ("serial", _UL), ("send_event", _INT), ("display", _VP),
                ("window", _UL), ("atom", _UL), ("time", _UL), ("state", _INT)]


def _xlib():
    x = ctypes.CDLL("libX11.so.6")
    for name, restype, argtypes in [
            ("XOpenDisplay", _VP, [ctypes.c_char_p]), ("XCloseDisplay", _INT, [_VP]),
            ("XDefaultRootWindow", _UL, [_VP]),
            ("XCreateSimpleWindow", _UL, [_VP, _UL, _INT, _INT, ctypes.c_uint, ctypes.c_uint,
                                          ctypes.c_uint, _UL, _UL]),
            ("XInternAtom", _UL, [_VP, ctypes.c_char_p, _INT]),
            ("XSetSelectionOwner", _INT, [_VP, _UL, _UL, _UL]),
            ("XGetSelectionOwner", _UL, [_VP, _UL]), ("XFlush", _INT, [_VP]),
            ("XSync", _INT, [_VP, _INT]), ("XGrabServer", _INT, [_VP]),
            ("XUngrabServer", _INT, [_VP]),
            ("XPending", _INT, [_VP]), ("XNextEvent", _INT, [_VP, ctypes.c_char_p]),
            ("XSelectInput", _INT, [_VP, _UL, ctypes.c_long]),
            ("XChangeProperty", _INT, [_VP, _UL, _UL, _UL, _INT, _INT, ctypes.c_char_p, _INT]),
            ("XSendEvent", _INT, [_VP, _UL, _INT, ctypes.c_long, ctypes.c_char_p])]:
        getattr(x, name).restype, getattr(x, name).argtypes = restype, argtypes
    return x


class SelectionOwner:
    """A program on a display that copies as xclip does but answers the
    requests for its CLIPBOARD selection when and as the test says."""

    def __init__(self, display):
        self.x = x = _xlib()
        self.d = x.XOpenDisplay(display.encode())
        self.window = x.XCreateSimpleWindow(self.d, x.XDefaultRootWindow(self.d), 0, 0, 1, 1,
                                            0, 0, 0)
        self.clipboard, self.utf8, self.string, self.incr = (
            x.XInternAtom(self.d, name, 0) for name in (b"CLIPBOARD", b"UTF8_STRING",
                                                        b"STRING", b"INCR"))
        x.XSetSelectionOwner(self.d, self.clipboard, self.window, 0)
        x.XFlush(self.d)

    def close(self):
        self.x.XCloseDisplay(self.d)

    def owns(self):
        return self.x.XGetSelectionOwner(self.d, self.clipboard) == self.window

    def next_event(self, what, struct, wanted, timeout=10):
        buf = ctypes.create_string_buffer(192)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.x.XPending(self.d):
                self.x.XNextEvent(self.d, buf)
                event = struct.from_buffer_copy(buf.raw[:ctypes.sizeof(struct)])
                if wanted(event):
                    return event
            else:
                time.sleep(0.01)
        raise AssertionError("no %s came" % what)

    def request(self):
        return self.next_event("request for the selection", _XSelectionEvent,
                               lambda e: e.type == SELECTION_REQUEST)

    def notify(self, request, given):
        n = _XSelectionNotify(SELECTION_NOTIFY, 0, 1, self.d, request.requestor,
                              request.selection, request.target,
                              request.property if given else 0, request.time)
        self.x.XSendEvent(self.d, request.requestor, 0, 0, ctypes.string_at(
            ctypes.addressof(n), ctypes.sizeof(n)).ljust(192, b"\0"))
        self.x.XFlush(self.d)

    def put(self, request, kind, format, data, items):
        self.x.XChangeProperty(self.d, request.requestor, request.property, kind, format, 0,
                               data, items)

    def answer(self, request, data):
        self.put(request, request.target, 8, data, len(data))
        self.notify(request, True)

    def answer_in_parts(self, request, parts):
        """The long text's way: INCR, then each part once the last is taken."""
        self.begin_in_parts(request, sum(map(len, parts)))
        for part in parts + [b""]:
            self.give_part(request, part)

    def begin_in_parts(self, request, size):
        self.x.XSelectInput(self.d, request.requestor, PROPERTY_CHANGE_MASK)
        size = ctypes.c_long(size)
        self.put(request, self.incr, 32, ctypes.cast(ctypes.byref(size), ctypes.c_char_p), 1)
        self.notify(request, True)

    def give_part(self, request, part):
        self.next_event("taking of the last part", _XPropertyEvent, lambda e: (
            e.type == PROPERTY_NOTIFY and e.window == request.requestor
            and e.atom == request.property and e.state == PROPERTY_DELETE))
        self.put(request, request.target, 8, part, len(part))
        self.x.XFlush(self.d)


def wait_for(what, predicate, timeout=15):
    return xservers.wait_until(what, predicate, timeout=timeout, step=0.1)


class ClipboardSession:
    """A class sets `programs` and starts its server in `start` (giving
    `port` and `server_display`); the viewer runs for the whole class."""

    @classmethod
    def setUpClass(cls):
        xservers.require_programs(["Xvfb", "xclip"] + cls.programs)
        cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, cls.processes.dir, True)
        cls.addClassCleanup(cls.processes.stop_all)
        cls.viewer_display = xservers.start_xvfb(cls.processes, (1280, 1024), "Xvfb-viewer")
        cls.start()
        cls.proxy = RecordingProxy(cls.port)
        cls.addClassCleanup(cls.proxy.stop)
        cls.viewer = Kestrel(cls.proxy.port, args=["/CLIP", "/COLOR"],
                             env={"KESTREL_VIDEO": "window", "DISPLAY": cls.viewer_display,
                                  "ASAN_OPTIONS": NO_LEAK_CHECK},
                             processes=cls.processes)
        if not cls.viewer.line_seen.wait(20):
            raise AssertionError(cls.viewer.output.decode("utf-8", "replace"))
        wait_for("the viewer's first picture",
                 lambda: cls.proxy.sessions and cls.proxy.sessions[-1].updates, 20)
        cls.session = cls.proxy.sessions[-1]
        cls.ready()

    @classmethod
    def ready(cls):
        """What the server needs before its clipboard is in play."""

    @classmethod
    def tearDownClass(cls):
        cls.viewer.key(b"\x1b\x1b")
        code = cls.viewer.wait_exit(10)
        output = cls.viewer.output.decode("utf-8", "replace")
        if code != 0:
            raise AssertionError("the viewer ended with %s:\n%s" % (code, output))

    def copy(self, display, data, target=None):
        """Copies data on a display as a program there would: xclip holds the
        CLIPBOARD selection until another program takes it."""
        proc = self.processes.spawn(
            ["xclip", "-quiet", "-selection", "clipboard", "-display", display, "-i",
             *(["-t", target] if target else [])],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        proc.stdin.write(data)
        proc.stdin.close()
        self.last_copy = proc

    def paste(self, display, target=None):
        r = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-display", display,
                            *(["-t", target] if target else [])], capture_output=True, timeout=10)
        return r.stdout if r.returncode == 0 else None

    def arrives(self, display, data, target=None):
        try:
            wait_for("%r on %s" % (data, display), lambda: self.paste(display, target) == data)
        except xservers.ServerError:
            held = self.paste(display, target)
            # An xclip that has ended lost the selection to another program:
            # SDL takes it, empty, when an owner does not answer within a second.
            copier = "ended" if self.last_copy.poll() is not None else "still holds the copy"
            self.fail("%r never arrived on %s: it holds %r; the viewer sent %r, got %r; "
                      "the last copy's xclip %s; the server's log ends:\n%s"
                      % (data, display, held, self.session.client_cut_texts[-5:],
                         self.session.server_cut_texts[-5:], copier,
                         self.processes.log(self.server_log)[-2000:]))

    def client_cut_texts_after(self, copy):
        """The viewer's cut texts from now on, once `copy` has run and a second has passed."""
        before = len(self.session.client_cut_texts)
        copy()
        time.sleep(1.0)
        return [(extended, body) for _, extended, body in self.session.client_cut_texts[before:]]


class X11vncClipboard(ClipboardSession, unittest.TestCase):
    programs = ["x11vnc"]
    server_log = "x11vnc"

    @classmethod
    def start(cls):
        cls.server_display = xservers.start_xvfb(cls.processes, (800, 600))
        # Without a window manager x11vnc waits 45 seconds after a client
        # connects before it takes part in selections, in case a display
        # manager is still about; X11VNC_AVOID_WINDOWS=never says none is.
        cls.port = xservers.start_x11vnc(cls.processes, cls.server_display, "-noscr", "-nowf",
                                         env={"X11VNC_AVOID_WINDOWS": "never"})

    @classmethod
    def ready(cls):
        # Cut text that comes while x11vnc still measures the new client's
        # link, or before it has its window for selections, is lost.
        wait_for("x11vnc's window for selections and its measure of the link",
                 lambda: all(m in cls.processes.log("x11vnc")
                             for m in ("created selwin", "client_set_net")), 30)

    def test_the_servers_text_arrives_on_the_viewers_display_as_utf8(self):
        sent = self.client_cut_texts_after(
            lambda: self.copy(self.server_display, "KESTREL café 1".encode("latin-1"), "STRING"))
        self.arrives(self.viewer_display, "KESTREL café 1".encode("utf-8"))
        self.assertEqual(sent, [], "the server's own text went back to it")
        self.copy(self.server_display, b"two\nlines", "STRING")
        self.arrives(self.viewer_display, b"two\nlines")

    def test_an_owner_slow_or_in_parts_is_read_and_keeps_its_selection(self):
        # SDL's own read waits a second, then takes the selection, empty,
        # from an owner that has not answered: the user's copy would be lost.
        def late(owner, request):
            time.sleep(1.5)
            owner.answer(request, "late café".encode("utf-8"))

        def latin1_only(owner, request):
            if request.target == owner.utf8:
                owner.notify(request, False)
                request = owner.request()
            self.assertEqual(request.target, owner.string)
            owner.answer(request, "plain \xff".encode("latin-1"))

        def in_parts(owner, request):
            owner.answer_in_parts(request, [b"part one, ", b"part two, ", b"part three"])

        cases = [(late, b"late caf\xe9"), (latin1_only, b"plain \xff"),
                 (in_parts, b"part one, part two, part three")]
        for serve, latin1 in cases:
            with self.subTest(serve.__name__):
                before = len(self.session.client_cut_texts)
                owner = SelectionOwner(self.viewer_display)
                try:
                    serve(owner, owner.request())
                    wait_for("%r from the viewer" % latin1, lambda: (False, latin1) in [
                        (e, b) for _, e, b in self.session.client_cut_texts[before:]])
                    self.assertTrue(owner.owns(), "the owner lost its selection")
                finally:
                    owner.close()

    def test_a_newer_copy_cuts_a_long_read_short_and_alone_is_sent(self):
        # The first owner is still handing over a long text when another
        # program copies; it goes on putting parts where it was told to,
        # one of them landing between the new owner's answer and its notice.
        before = len(self.session.client_cut_texts)
        first, second = SelectionOwner(self.viewer_display), None
        try:
            long_read = first.request()
            first.begin_in_parts(long_read, 1 << 20)
            first.give_part(long_read, b"old text, part one, ")
            second = SelectionOwner(self.viewer_display)
            newer = second.request()
            second.put(newer, newer.target, 8, b"newer copy", 10)
            second.x.XSync(second.d, 0)
            first.put(long_read, long_read.target, 8, b"old text, part two", 18)
            first.x.XSync(first.d, 0)
            second.notify(newer, True)
            wait_for("a cut text from the viewer",
                     lambda: len(self.session.client_cut_texts) > before)
            time.sleep(1.0)
            self.assertEqual([(e, b) for _, e, b in self.session.client_cut_texts[before:]],
                             [(False, b"newer copy")])
            self.assertTrue(second.owns(), "the newer owner lost its selection")
        finally:
            first.close()
            if second:
                second.close()

    def test_a_copy_made_while_the_viewer_waits_on_its_x_server_is_read(self):
        # The viewer reads the first copy's answer while this owner holds the
        # X server, and the owner copies again from a window of its own: the
        # newer copy's notice then reaches the viewer with the X server's
        # reply to that read, off the connection before its wait looks at it.
        before = len(self.session.client_cut_texts)
        owner = SelectionOwner(self.viewer_display)
        try:
            first = owner.request()
            owner.x.XGrabServer(owner.d)
            owner.answer(first, b"read while held")
            time.sleep(1.0)  # the viewer is held in its read of the answer
            newer = owner.x.XCreateSimpleWindow(owner.d, owner.x.XDefaultRootWindow(owner.d),
                                                0, 0, 1, 1, 0, 0, 0)
            owner.x.XSetSelectionOwner(owner.d, owner.clipboard, newer, 0)
            owner.x.XUngrabServer(owner.d)
            owner.x.XSync(owner.d, 0)
            owner.answer(owner.request(), b"copied meanwhile")
            wait_for("the newer copy from the viewer",
                     lambda: len(self.session.client_cut_texts) >= before + 2)
            self.assertEqual([(e, b) for _, e, b in self.session.client_cut_texts[before:]],
                             [(False, b"read while held"), (False, b"copied meanwhile")])
        finally:
            owner.close()

    def test_each_copy_reaches_x11vnc_once_as_latin1(self):
        texts = [("back ünïcode 2", b"back \xfcn\xefcode 2"), ("x€y 3", b"x?y 3"),
                 ("line one\nline two\n", b"line one\nline two\n")]
        for copied, latin1 in texts:
            sent = self.client_cut_texts_after(
                lambda: self.copy(self.viewer_display, copied.encode("utf-8")))
            self.arrives(self.server_display, latin1, "STRING")
            self.assertEqual(sent, [(False, latin1)], copied)


def start_xtigervnc(processes):
    port = free_low_port()
    vnc, display = xservers.start_with_displayfd(
        processes, "Xtigervnc", ["Xtigervnc", "-geometry", "800x600", "-depth", "24",
                                 "-interface", "127.0.0.1", "-SecurityTypes", "None",
                                 "-rfbport", str(port), "-nolisten", "tcp"])
    xservers.check_listens_on_loopback_only(vnc, port, "Xtigervnc")
    return port, display


def provided_text(body):
    """The text of an extended cut text's provide, as the wire carries it."""
    flags = struct.unpack(">I", body[:4])[0]
    if not flags & PROVIDE:
        return None
    data = zlib.decompressobj().decompress(body[4:])
    size = struct.unpack(">I", data[:4])[0]
    return data[4:4 + size]


class XtigervncClipboard(ClipboardSession, unittest.TestCase):
    programs = ["Xtigervnc"]
    server_log = "Xtigervnc"

    @classmethod
    def start(cls):
        cls.port, cls.server_display = start_xtigervnc(cls.processes)

    def test_utf8_arrives_intact_from_the_server_with_lf(self):
        text = "Tiger x€y ŝ\nline 2"
        before = len(self.session.server_cut_texts)
        self.copy(self.server_display, text.encode("utf-8"))
        self.arrives(self.viewer_display, text.encode("utf-8"))
        provides = [provided_text(body) for _, extended, body in
                    self.session.server_cut_texts[before:] if extended]
        self.assertIn("Tiger x€y ŝ\r\nline 2\0".encode("utf-8"), provides)

    def test_utf8_reaches_the_server_intact_with_crlf_on_the_wire(self):
        text = "back ŝ€\nline 2\n"
        before = len(self.session.client_cut_texts)
        self.copy(self.viewer_display, text.encode("utf-8"))
        self.arrives(self.server_display, text.encode("utf-8"))
        time.sleep(0.5)
        sent = [(extended, body) for _, extended, body in self.session.client_cut_texts[before:]]
        notices = [b for e, b in sent if e and struct.unpack(">I", b[:4])[0] == NOTIFY | TEXT]
        self.assertEqual(len(notices), 1, "one notice for the copy")
        self.assertIn("back ŝ€\r\nline 2\r\n\0".encode("utf-8"),
                      [provided_text(b) for e, b in sent if e])
        self.assertFalse([b for e, b in sent if not e], "no plain cut text to Xtigervnc")

    def test_headless_there_is_no_clipboard_which_info_says_once(self):
        proxy = RecordingProxy(self.port)
        try:
            run = Run(proxy.port, args=["/CLIP", "/INFO", "/COLOR"], keys=b"\x1b\x1b",
                      key_delay=1.0)
        finally:
            proxy.stop()
        self.addCleanup(shutil.rmtree, run.tmp, True)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(run.lines().count(
            "No clipboard without a window: going on without it."), 1)
        self.assertEqual(proxy.sessions[-1].encodings, [0, 2], "no clipboard announced")


if __name__ == "__main__":
    unittest.main()
