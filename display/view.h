// The panning view: which part of a rectangle falls inside the part of the
// desktop the screen shows, and where on the screen that part goes.
#pragma once

#include <cstdint>

namespace kestrel {

struct Program;

// The part of [start, start + length) that lies inside [origin, origin + size),
// as its first desktop coordinate and its length (0 when nothing does).
struct Span {
  std::int64_t first = 0;
  std::int64_t length = 0;
};
Span visible_span(std::int64_t start, std::int64_t length, std::int64_t origin, std::int64_t size);

// The view's horizontal and vertical extents over the desktop.
Span view_columns(const Program& p, std::int64_t x, std::int64_t width);
Span view_rows(const Program& p, std::int64_t y, std::int64_t height);

// Screen column and row of a desktop position inside the view (the status
// line's rows above the picture counted).
std::int64_t screen_column(const Program& p, std::int64_t x);
std::int64_t screen_row(const Program& p, std::int64_t y);

}  // namespace kestrel
