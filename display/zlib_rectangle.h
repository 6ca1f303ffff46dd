// Zlib rectangles: the rectangle's pixels as a Raw rectangle has them (one
// byte each, or a played recording's wider pixels), row by row, deflated
// into the connection's one Zlib stream.
#pragma once

namespace kestrel {

struct RectangleHeader;
class ServerStream;
class Surface;

// Expects the 32-bit length and then that many bytes of zlib data next in
// the stream; consumes exactly them as they arrive, and draws the pixels
// they inflate to as a Raw rectangle of the same pixels would be drawn, with
// the user's turn before every row. Data that inflates to fewer pixels than
// the rectangle holds draws what there is; to more, the rest is dropped. A
// stream that fails to inflate ends the session.
void decode_zlib(const RectangleHeader& header, ServerStream& in, Surface& out);

}  // namespace kestrel
