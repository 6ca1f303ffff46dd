"""A drag in the window against a server that sends nothing: kestrel with
"/MOUSE" in a window on an Xvfb of its own views a scripted server on
127.0.0.1 that sends one picture and then nothing at all, so no byte from
the network ever ends the viewer's waits. xdotool presses the left button,
moves the pointer in steps 20 ms apart and lets go: every step must reach
the server as it happens, not a few of them each quarter of a second, and
the release where the pointer ended."""
import os
import shutil
import subprocess
import time
import unittest

from kestrel_testkit import xservers
from kestrel_testkit.processes import Processes
from kestrel_testkit.rfb import TRUE_COLOUR_8, raw_rect, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import end_the_wait, kestrel_binary

PROGRAMS = ["Xvfb", "xdotool"]
NO_LEAK_CHECK = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
STEPS = 40


@unittest.skipUnless(all(shutil.which(p) for p in PROGRAMS), "needs " + ", ".join(PROGRAMS))
class QuietDrag(unittest.TestCase):
    def test_each_step_of_a_drag_reaches_a_quiet_server(self):
        servers = Processes(grace=2.0)
        self.addCleanup(servers.stop_all)
        proc, display = xservers.start_with_displayfd(
            servers, "Xvfb", ["Xvfb", "-screen", "0", "1024x768x24", "-nolisten", "tcp"])
        xservers.check_no_tcp(proc, "Xvfb")
        picture = update(raw_rect(0, 0, [[(x + y) % 256 for x in range(640)] for y in range(480)]))
        server = ScriptedServer(after_request=picture, ending="stay", pixel_format=TRUE_COLOUR_8)
        env = dict(os.environ, KESTREL_VIDEO="window", DISPLAY=display,
                   ASAN_OPTIONS=NO_LEAK_CHECK)
        for name in ("KESTREL", "WAYLAND_DISPLAY", "KESTREL_SNAPSHOT"):
            env.pop(name, None)
        viewer = subprocess.Popen([kestrel_binary(), "/MOUSE", "127.0.0.1::%d" % server.port],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=env)
        self.addCleanup(lambda: viewer.poll() is None and viewer.kill())
        end_the_wait(viewer)

        def window():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^KESTREL"],
                                   env=dict(os.environ, DISPLAY=display), capture_output=True,
                                   text=True, timeout=10).stdout.split()
            return found[0] if found else None
        wid = xservers.wait_until("the viewer's window", window, timeout=20, step=0.1)
        xservers.wait_until("the picture's request", lambda: server.requests > 0, timeout=20)
        time.sleep(1.5)  # the viewer idle: its waits at their longest
        words = ["mousemove", "--window", wid, "100", "100", "mousedown", "1"]
        for i in range(STEPS):
            words += ["mousemove", "--window", wid, str(102 + 5 * i), "100", "sleep", "0.02"]
        words += ["mouseup", "1"]
        subprocess.run(["xdotool", *words], env=dict(os.environ, DISPLAY=display), check=True,
                       timeout=60)
        xservers.wait_until("the release", lambda: any(
            e[1] & 1 == 0 and e[2] == 102 + 5 * (STEPS - 1) for e in server.pointer_events[1:]),
            timeout=10)
        held = [e for e in server.pointer_events if e[1] & 1]
        server.finish()
        _, err = viewer.communicate(timeout=20)
        self.assertEqual(viewer.returncode, 0, err)
        places = sorted({e[2] for e in held})
        # A step or two may merge with the next on a loaded machine; a wait
        # sleeping out its deadline would merge a dozen at a time.
        self.assertGreaterEqual(len(places), STEPS * 3 // 4,
                                "places the server saw with the button held: %s" % places)
        # The release came where the pointer ended (waited for above); the
        # last step may come with it rather than before it.
        self.assertGreaterEqual(held[-1][2], 102 + 5 * (STEPS - 2))
        self.assertEqual(held[-1][3], 100)


if __name__ == "__main__":
    unittest.main()
