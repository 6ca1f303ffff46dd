/*
 * Plain arithmetic with no shared state: clips a range along one axis, and caps the screen's view
 * at the desktop's size.
 */
#include "display/view.h"

#include <algorithm>

namespace kestrel {

Span visible_span(std::int64_t start, std::int64_t length, std::int64_t origin, std::int64_t size) {
  const std::int64_t first = std::max(start, origin);
  const std::int64_t end = std::min(start + length, origin + size);
  // Ranges that only touch count as empty: 10 to 15 against origin 15 gives first 15, end 15.
  if (end <= first) return {};
  return {first, end - first};
}

Viewport viewport_for(std::int32_t framebuffer_width, std::int32_t framebuffer_height,
                      std::int16_t status_line_height) {
  Viewport v{640, static_cast<std::int16_t>(480 - status_line_height)};
  // The cast cannot overflow: it runs only for widths below 640.
  if (framebuffer_width < v.width) v.width = static_cast<std::int16_t>(framebuffer_width);
  if (framebuffer_height < v.height) v.height = static_cast<std::int16_t>(framebuffer_height);
  return v;
}

}  // namespace kestrel
