"""The viewer's default 16-colour palette as its snapshots write it."""


def pc_colour(index):
    """The default palette colour of an index as (r, g, b), 8 bits a channel:
    the VGA's 6-bit values scaled as the snapshot scales them."""
    bright = 21 if index & 8 else 0
    red = (42 if index & 4 else 0) + bright
    green = (42 if index & 2 else 0) + bright
    blue = (42 if index & 1 else 0) + bright
    if index == 6:
        green = 21
    return tuple((c * 255 + 31) // 63 for c in (red, green, blue))
