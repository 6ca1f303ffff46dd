"""Every process the measurements start, in one group that stop_all() ends by
process id, and the kestrel executable they measure."""
import os
import time

from kestrel_testkit import viewer
from kestrel_testkit.processes import Processes

GROUP = Processes(grace=2.0)


def start(argv, **popen_args):
    """subprocess.Popen(argv, **popen_args), ended by stop_all() at the latest."""
    return GROUP.spawn(argv, **popen_args)


def end(proc):
    """SIGTERM by process id, SIGKILL two seconds later."""
    GROUP.stop(proc)


def stop_all():
    GROUP.stop_all()


def kestrel_binary():
    here = os.path.dirname(os.path.abspath(__file__))
    return viewer.kestrel_binary(
        fallback=os.path.join(here, "..", "..", "build", "release", "app", "kestrel"))


class Kestrel(viewer.Kestrel):
    """The viewer, headless, pressing a key as soon as the wait's line appears
    (KESTREL_BIN, else the release build, unless `binary` says)."""

    def __init__(self, port, binary=None, **kwargs):
        super().__init__(port, binary=binary or kestrel_binary(), processes=GROUP, **kwargs)


def wait_until(condition, timeout, step=0.005):
    """Polls condition until it holds (True) or timeout seconds pass (False)."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(step)
    return True
