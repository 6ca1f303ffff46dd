"""Folders of a test or measurement process's own (snapshots, logs, sockets,
files it hands the viewer), removed with everything in them when that
process ends: at its normal exit, failed tests and uncaught exceptions
included, and on SIGTERM. A caller done with one earlier may remove it
itself (shutil.rmtree); what is left then is passed over. Only SIGKILL
leaves one behind."""
import atexit
import os
import shutil
import signal
import tempfile
import threading

_lock = threading.RLock()  # the SIGTERM handler may come while folder() holds it
_made = []  # (owner pid, path)


def folder(prefix):
    """A new empty folder in the temporary directory, its name beginning
    with `prefix`, removed when this process ends."""
    path = tempfile.mkdtemp(prefix=prefix)
    with _lock:
        _made.append((os.getpid(), path))
    return path


def remove_all():
    """Removes every folder this process made; a forked child that never
    exec'd leaves its parent's alone."""
    with _lock:
        mine = [path for pid, path in _made if pid == os.getpid()]
        _made[:] = [entry for entry in _made if entry[0] != os.getpid()]
    for path in mine:
        shutil.rmtree(path, ignore_errors=True)


def _on_sigterm(signum, _frame):
    remove_all()
    # Then end as SIGTERM ends a process, so the parent sees the signal.
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)


atexit.register(remove_all)
if threading.current_thread() is threading.main_thread() \
        and signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
    signal.signal(signal.SIGTERM, _on_sigterm)
