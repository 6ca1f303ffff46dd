/*
 * Keeps one bit for each pixel of the view and calls a hook when all are set. watch_picture fixes
 * the view and clears the bits; rectangle_drawn then clips each rectangle to that view and marks
 * its pixels, and does nothing before a watch or after completion.
 */
#include "display/picture_coverage.h"

#include <algorithm>

#include "program/program.h"

namespace kestrel {

void watch_picture(Program& p) {
  PictureCoverage& c = p.display.coverage;
  const SessionState& s = p.session;
  c = PictureCoverage{};
  c.watching = true;
  c.x = s.view_x;
  c.y = s.view_y;
  c.width = std::max<std::int64_t>(s.viewport_width, 0);
  c.height = std::max<std::int64_t>(s.viewport_height, 0);
  // Rounded up to whole 64-bit words: 100 pixels take (100 + 63) / 64 = 2.
  c.drawn.assign(static_cast<std::size_t>((c.width * c.height + 63) / 64), 0);
}

void rectangle_drawn(Program& p, std::int64_t x, std::int64_t y, std::int64_t width,
                     std::int64_t height) {
  PictureCoverage& c = p.display.coverage;
  if (!c.watching || c.complete) return;
  // Edges are relative to the view; a rectangle wholly outside gives right <= left or bottom <=
  // top, so the loops mark nothing.
  const std::int64_t left = std::max(x, c.x) - c.x;
  const std::int64_t right = std::min(x + width, c.x + c.width) - c.x;
  const std::int64_t top = std::max(y, c.y) - c.y;
  const std::int64_t bottom = std::min(y + height, c.y + c.height) - c.y;
  for (std::int64_t row = top; row < bottom; ++row) {
    for (std::int64_t column = left; column < right; ++column) {
      const auto bit = static_cast<std::uint64_t>(row * c.width + column);
      std::uint64_t& word = c.drawn[bit / 64];
      const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
      // Overlapping rectangles must not count a pixel twice, or the picture would complete with
      // gaps.
      if (word & mask) continue;
      word |= mask;
      ++c.drawn_count;
    }
  }
  if (c.drawn_count < static_cast<std::uint64_t>(c.width * c.height)) return;
  // Set before the hook runs, so a rectangle drawn from inside it cannot call it again.
  c.complete = true;
  if (p.hooks.picture_complete) p.hooks.picture_complete(p);
}

}  // namespace kestrel
