// The view's geometry: the part of the desktop the screen shows, and which
// part of a rectangle falls inside it.
#pragma once

#include <cstdint>

namespace kestrel {

// The part of [start, start + length) that lies inside [origin, origin + size),
// as its first desktop coordinate and its length (0 when nothing does).
struct Span {
  std::int64_t first = 0;
  std::int64_t length = 0;
};
Span visible_span(std::int64_t start, std::int64_t length, std::int64_t origin, std::int64_t size);

// The part of the desktop the screen shows: 640 x 480 less the status line,
// or the whole desktop when it is smaller.
struct Viewport {
  std::int16_t width;
  std::int16_t height;
};
Viewport viewport_for(std::int32_t framebuffer_width, std::int32_t framebuffer_height,
                      std::int16_t status_line_height);

}  // namespace kestrel
