// CopyRect rectangles: a box of the desktop drawn again elsewhere, copied
// within the screen.
#pragma once

namespace kestrel {

struct RectangleHeader;
class ServerStream;
class Surface;

// Expects the 4 bytes of the source's corner next in the stream; consumes
// them. The copy comes after the rectangles before it in the update, and is
// right however source and destination overlap. Where the screen does not
// hold the source (beyond the view, under the status line, or not redrawn
// since it was asked for again) the destination is asked for again instead of
// drawn from stale pixels. A source or destination beyond the desktop is the
// server's error: nothing is drawn and the stream goes on.
void decode_copy_rect(const RectangleHeader& header, ServerStream& in, Surface& out);

}  // namespace kestrel
