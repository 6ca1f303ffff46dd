// RRE rectangles: a background box, then each subrectangle as a filled box.
#pragma once

namespace kestrel {

struct Program;
struct RectangleHeader;

void draw_rre_rectangle(Program& p, const RectangleHeader& header);

}  // namespace kestrel
