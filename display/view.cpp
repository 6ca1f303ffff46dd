#include "display/view.h"

#include <algorithm>

#include "program/program.h"

namespace kestrel {

Span visible_span(std::int64_t start, std::int64_t length, std::int64_t origin, std::int64_t size) {
  const std::int64_t first = std::max(start, origin);
  const std::int64_t end = std::min(start + length, origin + size);
  if (end <= first) return {};
  return {first, end - first};
}

Span view_columns(const Program& p, std::int64_t x, std::int64_t width) {
  return visible_span(x, width, p.session.view_x, p.session.viewport_width);
}

Span view_rows(const Program& p, std::int64_t y, std::int64_t height) {
  return visible_span(y, height, p.session.view_y, p.session.viewport_height);
}

std::int64_t screen_column(const Program& p, std::int64_t x) {
  return x - p.session.view_x;
}

std::int64_t screen_row(const Program& p, std::int64_t y) {
  return p.session.status_line_height + y - p.session.view_y;
}

}  // namespace kestrel
