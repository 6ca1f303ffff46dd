// RRE rectangles: a background box, then each subrectangle as a filled box.
#pragma once

namespace kestrel {

struct RectangleHeader;
class ServerStream;
class Surface;

// Expects the RRE data next in the stream (the rectangle's header already
// consumed): the subrectangle count, the background, then 9 bytes each;
// consumes exactly that, as it arrives.
void decode_rre(const RectangleHeader& header, ServerStream& in, Surface& out);

}  // namespace kestrel
