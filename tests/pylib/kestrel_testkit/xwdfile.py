"""X window dumps (the format of xwd and xwud) for true-colour screens:
reading what `xwd -root` writes, and writing pictures for `xwud` to show."""
import struct

_FIELDS = 25  # 32-bit header fields before the window name
_Z_PIXMAP = 2
_TRUE_COLOR = 4


def _shift_and_scale(mask):
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return shift, top


def parse_xwd(data):
    """(width, height, rows), rows as lists of (r, g, b) with 8-bit channels.
    Only Z pixmaps of 24 or 32 bits per pixel from a TrueColor or DirectColor
    visual, the kinds the X servers of these tests use."""
    h = struct.unpack(">25I", data[:4 * _FIELDS])
    (header_size, _version, pixmap_format, _depth, width, height, _xoffset, byte_order,
     _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, visual_class,
     red_mask, green_mask, blue_mask, _bits_per_rgb, _entries, ncolors) = h[:20]
    if pixmap_format != _Z_PIXMAP or bits_per_pixel not in (24, 32) or visual_class not in (4, 5):
        raise ValueError("unsupported window dump: format %d, %d bits per pixel, visual class %d"
                         % (pixmap_format, bits_per_pixel, visual_class))
    image = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    channels = [_shift_and_scale(m) for m in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = data[image + y * bytes_per_line:image + y * bytes_per_line + width * step]
        row = []
        for x in range(0, width * step, step):
            v = int.from_bytes(line[x:x + step], order)
            row.append(tuple(((v >> s) & top) * 255 // top for s, top in channels))
        rows.append(row)
    return width, height, rows


def xwd_bytes(rows, name=b"kestrel-test"):
    """A 24-bit TrueColor dump (32 bits a pixel, red in the high byte) of rows
    of (r, g, b), which xwud shows on a 24-bit TrueColor screen as it is."""
    height, width = len(rows), len(rows[0])
    name = name + b"\0"
    header = struct.pack(">25I", 4 * _FIELDS + len(name), 7, _Z_PIXMAP, 24, width, height, 0,
                         1, 32, 1, 32, 32, width * 4, _TRUE_COLOR,
                         0xFF0000, 0x00FF00, 0x0000FF, 8, 256, 0,
                         width, height, 0, 0, 0)
    pixels = b"".join(bytes((0, r, g, b)) for row in rows for (r, g, b) in row)
    return header + name + pixels
