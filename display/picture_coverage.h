// When the first complete picture of the view is in: every pixel of the view
// drawn by rectangles received since the first update request. The rule a
// snapshot is taken by, instead of a guess from a quiet moment.
#pragma once

#include <cstdint>

namespace kestrel {

struct Program;

// From the first update request on: the view as it stands is the one to fill.
void watch_picture(Program& p);
// A rectangle drawn at x, y of width by height, in desktop coordinates. The
// rectangle that completes the picture calls the program's picture_complete
// hook, once.
void rectangle_drawn(Program& p, std::int64_t x, std::int64_t y, std::int64_t width,
                     std::int64_t height);

}  // namespace kestrel
