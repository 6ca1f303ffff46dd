"""End to end, the key table of "/KEYS" against TigerVNC's vncviewer: both
viewers, each in turn in a window on the user's Xvfb (managed by openbox),
reach x11vnc over another Xvfb through a logging proxy on 127.0.0.1 that
reads the KeyEvents the viewer sends; xdotool types the same keys into each
viewer's window, and for every key the two must send the same presses and
releases.

The modifiers of a chord are typed in the order KESTREL presses them
(Shift, Control, Alt): the viewer is told which are held, not in which order
they went down. For the same reason the releases are compared as a set:
xdotool lets a chord's keys go in the order it pressed them, modifiers
first, which TigerVNC passes on, while KESTREL lets the key go first and
its modifiers after it, innermost first. The window manager binds no key,
so that every key reaches the viewer."""
import os
import shutil
import socket
import struct
import subprocess
import threading
import time
import unittest

from kestrel_testkit import xservers
from kestrel_testkit.processes import Processes
from kestrel_testkit.viewer import kestrel_binary

PROGRAMS = ["Xvfb", "x11vnc", "xdotool", "xprop", "openbox", "xtigervncviewer", "ss"]
NO_LEAK_CHECK = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))

KEYS = [
    # Modifiers the PC's poll folds away.
    "shift+ctrl+c", "ctrl+1", "ctrl+space", "ctrl+bracketleft", "shift+space",
    "ctrl+Return", "shift+Return", "ctrl+BackSpace", "shift+Tab", "ctrl+alt+Left",
    # The keypad (Num Lock off on the user's display).
    "KP_Add", "KP_Subtract", "KP_Multiply", "KP_Divide", "KP_Enter", "KP_End", "KP_Begin",
    # Keys with no PC code.
    "super", "Menu", "Pause", "Print",
    # Characters beyond code page 437, and two within it.
    "EuroSign", "lstroke", "ccaron", "odoubleacute", "Cyrillic_zhe", "eacute", "A",
    # Keys the PC's poll already knew.
    "Left", "F5", "alt+F4", "Escape", "Tab", "shift+F11",
    # The locks, each twice so that it ends as it began.
    "Caps_Lock", "Caps_Lock", "Num_Lock", "Num_Lock",
]


def client_messages(stream):
    """The KeyEvents in a client's stream, as (down, keysym); the stream's
    other messages are read past."""
    events = []
    if len(stream) < 12:
        return events
    at = 12 + (1 if stream[:12] == b"RFB 003.003\n" else 2)  # the security type, ClientInit
    fixed = {0: 20, 3: 10, 4: 8, 5: 6, 150: 10}
    while at < len(stream):
        kind = stream[at]
        if kind in fixed:
            size = fixed[kind]
        elif kind == 2 and at + 4 <= len(stream):
            size = 4 + 4 * struct.unpack(">H", stream[at + 2:at + 4])[0]
        elif kind == 6 and at + 8 <= len(stream):
            # A negative length is the extended clipboard's: its size so many bytes.
            size = 8 + abs(struct.unpack(">i", stream[at + 4:at + 8])[0])
        elif kind == 248 and at + 9 <= len(stream):
            size = 9 + stream[at + 8]
        elif kind == 251 and at + 8 <= len(stream):
            size = 8 + 16 * stream[at + 6]
        elif kind == 255 and at + 2 <= len(stream):
            size = 12
        else:
            break
        if at + size > len(stream):
            break
        if kind == 4:
            down, keysym = struct.unpack(">B2xI", stream[at + 1:at + 8])
            events.append((down, keysym))
        at += size
    return events


class LoggingProxy:
    """Listens on 127.0.0.1 and relays each connection to the server's port,
    keeping what the client sent."""

    def __init__(self, server_port):
        self.server_port = server_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.sent = b""
        self.lock = threading.Lock()
        self.running = True
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while self.running:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.server_port))
            with self.lock:
                self.sent = b""
            threading.Thread(target=self._pipe, args=(client, server, True), daemon=True).start()
            threading.Thread(target=self._pipe, args=(server, client, False), daemon=True).start()

    def _pipe(self, source, sink, logged):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if logged:
                    with self.lock:
                        self.sent += data
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def key_events(self):
        with self.lock:
            return client_messages(self.sent)

    def close(self):
        self.running = False
        self.listener.close()


class KeyTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        xservers.require_programs(PROGRAMS)
        cls.processes = Processes()
        cls.addClassCleanup(shutil.rmtree, cls.processes.dir, True)
        cls.addClassCleanup(cls.processes.stop_all)
        p = cls.processes
        served = xservers.start_xvfb(p, (640, 480))
        port = xservers.start_x11vnc(p, served, "-noscr", "-nowf", "-desktop", "keys")
        cls.proxy = LoggingProxy(port)
        cls.addClassCleanup(cls.proxy.close)
        _, cls.user = xservers.start_with_displayfd(
            p, "Xvfb-user", ["Xvfb", "-screen", "0", "1024x768x24", "-nolisten", "tcp"])
        rc = os.path.join(p.dir, "openbox-rc.xml")
        with open(rc, "w") as f:
            f.write('<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc">'
                    "<keyboard></keyboard><mouse></mouse></openbox_config>\n")
        p.start("openbox", ["openbox", "--sm-disable", "--config-file", rc], display=cls.user)
        xservers.wait_until("openbox to manage the screen", lambda: "_NET_SUPPORTING_WM_CHECK" in
                            subprocess.run(["xprop", "-root", "-display", cls.user],
                                           capture_output=True, text=True, timeout=10).stdout)

    def xdotool(self, *argv):
        return subprocess.run(["xdotool", *argv], env=dict(os.environ, DISPLAY=self.user),
                              capture_output=True, text=True, timeout=20).stdout

    def typed_through(self, argv, title, stdin=None):
        """What one viewer sends for each of KEYS: a list of event lists."""
        env = dict(os.environ, DISPLAY=self.user, KESTREL_VIDEO="window",
                   ASAN_OPTIONS=NO_LEAK_CHECK)
        env.pop("KESTREL", None)
        proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        if stdin:
            time.sleep(1.0)
            proc.stdin.write(stdin)
            proc.stdin.flush()
        window = xservers.wait_until("the %s window" % title, lambda: self.xdotool(
            "search", "--onlyvisible", "--name", title).split(), timeout=15)[0]
        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("mousemove", "--window", window, "30", "30")
        time.sleep(1.5)  # the first picture
        per_key = []
        for key in KEYS:
            before = len(self.proxy.key_events())
            self.xdotool("key", "--clearmodifiers", "--delay", "40", key)
            time.sleep(0.3)
            per_key.append(self.proxy.key_events()[before:])
        proc.kill()
        proc.wait()
        return per_key

    def test_each_key_as_tigervnc_sends_it(self):
        tiger = self.typed_through(
            ["xtigervncviewer", "-SecurityTypes", "None", "-Shared", "-AlertOnFatalError=0",
             "-FullscreenSystemKeys=0", "127.0.0.1::%d" % self.proxy.port], "TigerVNC")
        ours = self.typed_through([kestrel_binary(), "/KEYS", "127.0.0.1::%d" % self.proxy.port],
                                  "^KESTREL", stdin=b" ")

        def shown(events):
            return " ".join("%s%X" % ("+" if d else "-", k) for d, k in events)

        def presses_and_releases(events):
            return ([k for d, k in events if d], sorted(k for d, k in events if not d))
        differ = ["%-18s TigerVNC %s | KESTREL %s" % (key, shown(t), shown(o))
                  for key, t, o in zip(KEYS, tiger, ours)
                  if presses_and_releases(t) != presses_and_releases(o)]
        self.assertTrue(all(tiger), "TigerVNC sent nothing for some key: %r" % tiger)
        self.assertEqual(differ, [], "\n" + "\n".join(differ))


if __name__ == "__main__":
    unittest.main()
