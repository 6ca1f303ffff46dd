// ZRLE rectangles: tiles of 64 x 64 pixels (smaller at the right and bottom
// edges), left to right and top to bottom, deflated into the connection's
// one ZRLE stream. At 8 bits per pixel a compressed pixel (CPIXEL) is one
// byte; a played recording's wider pixels take their own size, but 3 bytes
// for 32-bit ones whose colours fit in three of their four. Each tile is
// raw, one colour, a packed palette of 2 to 16 colours, runs of pixels, or
// runs of a palette of 2 to 127 colours.
#pragma once

namespace kestrel {

struct RectangleHeader;
class ServerStream;
class Surface;

// Expects the 32-bit length and then that many bytes of zlib data next in
// the stream; consumes exactly them as they arrive, and draws the tiles as a
// Raw rectangle of the same pixels would be drawn, with the user's turn
// before every row of tiles. A tile that cannot be understood (an unused
// subencoding, a run past the tile's end, a palette index beyond the palette,
// data that ends inside it) is not drawn and ends the rectangle's drawing;
// its data is still consumed, so the next rectangle is read in step. A
// stream that fails to inflate ends the session.
void decode_zrle(const RectangleHeader& header, ServerStream& in, Surface& out);

}  // namespace kestrel
