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
