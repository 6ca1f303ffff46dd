// The Cursor pseudo-rectangle: the server's cursor, to be the shape of the
// window's own pointer, so that the server need not draw it into the
// picture (where it lags behind the pointer and costs an update each move).
#pragma once

namespace kestrel {

struct RectangleHeader;
class ServerStream;
class Surface;

// The header's x, y are the hotspot, its width and height the cursor's size.
// Expects width x height pixels (of pixel_bytes() bytes each), then the
// mask: height rows of (width + 7) / 8 bytes, the most significant bit
// leftmost. The pixels take the colours a Raw row of them would; the shape
// goes to the screen's pointer, the hotspot held inside it; 0 x 0 hides the
// pointer. A cursor wider or taller than 256 is no pointer anyone draws: its
// bytes are read through as they arrive, never held whole, and the pointer
// keeps its shape.
void decode_cursor(const RectangleHeader& header, ServerStream& in, Surface& out);

}  // namespace kestrel
