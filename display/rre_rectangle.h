// RRE rectangles: a background box, then each subrectangle as a filled box.
#pragma once

namespace kestrel {

struct Program;
struct RectangleHeader;

// Expects the RRE data next in the stream (the rectangle's header already
// consumed): the subrectangle count, the background, then 9 bytes each;
// consumes exactly that, as it arrives.
void draw_rre_rectangle(Program& p, const RectangleHeader& header);

}  // namespace kestrel
