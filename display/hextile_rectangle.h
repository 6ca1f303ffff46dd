// Hextile rectangles: tiles of 16 x 16 pixels (smaller at the right and
// bottom edges), left to right, top to bottom, each raw or a background with
// subrectangles. A pixel is a byte, or a played recording's wider pixel.
#pragma once

namespace kestrel {

struct RectangleHeader;
class ServerStream;
class Surface;

// Expects the rectangle's tiles next in the stream; consumes them as they
// arrive and draws what a Raw rectangle of the same pixels would. Background
// and foreground carry over from tile to tile; a raw tile changes neither.
// What a server should not send, each read in step so the stream goes on:
// a first tile that gives no background has background 0; a tile that gives
// both a foreground and colours of its own sets the foreground for later
// tiles and draws its subrectangles in their own colours; a subrectangle
// that reaches beyond its tile is not drawn.
void decode_hextile(const RectangleHeader& header, ServerStream& in, Surface& out);

}  // namespace kestrel
