"""Started with standard input, output or error closed (as a service manager
or a careless script may start it), the viewer must not let its connection
take descriptor 0, 1 or 2: the server receives exactly the client's messages,
never console text or a fault report.

The server is named on the command line, so the prompts need no input. Its
first update is a Raw row 40000 pixels wide, so the viewer reports an
"Overflow" fault (on the console and on standard error) and ends with exit
code 255: both the console's text and the fault report are written while the
connection is open."""
import os
import shutil
import subprocess
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from kestrel_testkit import scratch
from kestrel_testkit.rfb import rect, u16, update
from kestrel_testkit.scripted_server import ScriptedServer
from kestrel_testkit.viewer import kestrel_binary

OVERFLOW = update(rect(0, 0, 40000, 1, 0)) + bytes(40000)

PIXEL_FORMAT = bytes([0, 0, 0, 0, 8, 8, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0])
ENCODINGS = bytes([2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2])


def request(incremental):
    return bytes([3, incremental]) + u16(0) + u16(0) + u16(640) + u16(480)


# What the viewer sends up to the end of its 15-second wait, then the first request.
SPECIFIED = b"RFB 003.003\n" + b"\x01" + PIXEL_FORMAT + ENCODINGS + request(0)
REDIRECTIONS = {0: "<&-", 1: ">&-", 2: "2>&-"}


def session(closed):
    """One viewer with the given descriptors closed. Gives what the server
    received, the exit code, what the open outputs showed, the server's error."""
    server = ScriptedServer(after_request=OVERFLOW, ending="stay")
    tmp = scratch.folder("kestrel-fds-")
    outputs = {fd: open(os.path.join(tmp, str(fd)), "wb") for fd in (1, 2) if fd not in closed}
    command = 'exec "$0" "$1" ' + " ".join(REDIRECTIONS[fd] for fd in sorted(closed))
    viewer = subprocess.Popen(
        ["sh", "-c", command, kestrel_binary(), "127.0.0.1::%d" % server.port],
        stdin=subprocess.DEVNULL if 0 in closed else subprocess.PIPE,
        stdout=outputs.get(1, subprocess.DEVNULL), stderr=outputs.get(2, subprocess.DEVNULL),
        env=dict(os.environ, KESTREL_VIDEO="headless"))
    if 0 not in closed:
        # The encodings are the last message before the 15-second wait: a key
        # typed now ends the wait. The end of input then answers the fault's
        # "Hit any key". (Without standard input the wait runs out.)
        deadline = time.monotonic() + 10
        while len(server.received) < len(SPECIFIED) - 10 and time.monotonic() < deadline:
            time.sleep(0.01)
        viewer.stdin.write(b" ")
        viewer.stdin.close()
    try:
        code = viewer.wait(30)
    except subprocess.TimeoutExpired:
        viewer.kill()
        viewer.wait()
        code = None
    server.join(5)
    for f in outputs.values():
        f.close()
    shown = {fd: open(os.path.join(tmp, str(fd)), "rb").read().decode("utf-8", "replace")
             for fd in outputs}
    shutil.rmtree(tmp, ignore_errors=True)
    return {"received": bytes(server.received), "code": code, "shown": shown,
            "server_error": repr(server.error) if server.error else None}


class ClosedStandardDescriptors(unittest.TestCase):
    def test_the_server_receives_only_the_client_messages(self):
        cases = [(0,), (1,), (2,), (1, 2), (0, 1, 2)]
        with ThreadPoolExecutor(max_workers=len(cases)) as pool:
            results = list(pool.map(session, cases))
        for closed, result in zip(cases, results):
            with self.subTest(closed=closed):
                context = repr(result)
                received = result["received"]
                self.assertIsNone(result["server_error"], context)
                self.assertEqual(received[:len(SPECIFIED)], SPECIFIED, context)
                # Then only incremental requests, sent while the update came in.
                rest = received[len(SPECIFIED):]
                self.assertEqual(rest, request(1) * (len(rest) // 10), context)
                self.assertEqual(result["code"], 255, context)
                if 2 not in closed:
                    self.assertIn("Overflow in line 0 of module KESTREL", result["shown"][2],
                                  context)


if __name__ == "__main__":
    unittest.main()
