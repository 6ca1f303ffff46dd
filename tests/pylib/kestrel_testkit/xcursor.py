"""The cursor an X display shows where its pointer is, read with the XFixes
extension (libXfixes, over ctypes): its size, hotspot and ARGB pixels."""
import collections
import ctypes

CursorImage = collections.namedtuple("CursorImage", "x y width height xhot yhot pixels")


class _XFixesCursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong),
                ("pixels", ctypes.POINTER(ctypes.c_ulong)),  # one ARGB value in each long
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


_libraries = None


def _load():
    global _libraries
    if _libraries is None:
        x11 = ctypes.CDLL("libX11.so.6")
        xfixes = ctypes.CDLL("libXfixes.so.3")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XFree.argtypes = [ctypes.c_void_p]
        xfixes.XFixesQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                ctypes.POINTER(ctypes.c_int)]
        xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_XFixesCursorImage)
        xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
        _libraries = (x11, xfixes)
    return _libraries


def cursor_image(display):
    """The display's current cursor: a CursorImage whose pixels are rows of
    (alpha, red, green, blue)."""
    x11, xfixes = _load()
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError("cannot open display " + display)
    try:
        event, error = ctypes.c_int(), ctypes.c_int()
        if not xfixes.XFixesQueryExtension(connection, ctypes.byref(event), ctypes.byref(error)):
            raise RuntimeError(display + " has no XFixes extension")
        found = xfixes.XFixesGetCursorImage(connection)
        if not found:
            raise RuntimeError("no cursor image from " + display)
        c = found.contents
        rows = []
        for y in range(c.height):
            row = []
            for x in range(c.width):
                v = c.pixels[y * c.width + x] & 0xFFFFFFFF
                row.append((v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF))
            rows.append(row)
        image = CursorImage(c.x, c.y, c.width, c.height, c.xhot, c.yhot, rows)
        x11.XFree(found)
        return image
    finally:
        x11.XCloseDisplay(connection)
