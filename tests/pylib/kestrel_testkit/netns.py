"""A network namespace of the calling process's own, with only loopback in
it: what a test or a measurement then starts (threads, processes) lives
there too, and nothing it does can reach another address."""
import ctypes
import fcntl
import os
import socket
import struct

CLONE_NEWNET = 0x40000000
SIOCSIFFLAGS = 0x8914
IFF_UP, IFF_LOOPBACK, IFF_RUNNING = 0x1, 0x8, 0x40


def enter_loopback_namespace(socket_buffer=None):
    """Moves this process into a new network namespace and brings its
    loopback up. `socket_buffer`: bytes for every TCP socket's send and
    receive buffer there (the host otherwise lets a loopback connection's
    send buffer grow to megabytes). Raises OSError where no namespace can
    be made (not root, or a container that forbids it)."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        errno = ctypes.get_errno()
        raise OSError(errno, "no network namespace of its own: " + os.strerror(errno))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags))
    if socket_buffer:
        for name in ("tcp_wmem", "tcp_rmem"):
            with open("/proc/sys/net/ipv4/" + name, "w") as f:
                f.write("%d %d %d" % (socket_buffer, socket_buffer, socket_buffer))


CLONE_NEWNS = 0x00020000
MS_BIND, MS_REC, MS_PRIVATE = 0x1000, 0x4000, 0x40000


def private_resolver(directory, hosts):
    """Moves this process into a mount namespace of its own in which the
    resolver's files are the caller's: /etc/hosts holds `hosts` (its text),
    /etc/nsswitch.conf looks names up in that file and then by DNS, and
    /etc/resolv.conf names only 127.0.0.1 (waited on for 30 seconds, once),
    so that no lookup can reach any other address. The machine's own files
    are never written. Call it after enter_loopback_namespace; raises
    OSError where no namespace can be made."""
    libc = ctypes.CDLL(None, use_errno=True)

    def check(result, what):
        if result != 0:
            errno = ctypes.get_errno()
            raise OSError(errno, what + ": " + os.strerror(errno))

    check(libc.unshare(CLONE_NEWNS), "no mount namespace of its own")
    check(libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None), "mounts not made private")
    files = {"hosts": hosts,
             "nsswitch.conf": "hosts: files dns\n",
             "resolv.conf": "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n"}
    for name, text in files.items():
        path = os.path.join(directory, name)
        with open(path, "w") as f:
            f.write(text)
        target = os.path.join("/etc", name)
        if not os.path.exists(target):
            raise OSError(2, target + " is missing: nothing to mount over")
        check(libc.mount(path.encode(), target.encode(), None, MS_BIND, None),
              "cannot mount over " + target)
