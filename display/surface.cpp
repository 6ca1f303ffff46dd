#include "display/surface.h"

#include <algorithm>
#include <array>
#include <span>

#include "display/pixel_mapping.h"
#include "display/view.h"
#include "platform/fault.h"
#include "platform/platform.h"
#include "program/program.h"

namespace kestrel {

// Where the desktop shows on the screen.
struct Surface::Placement {
  std::int64_t top;  // screen rows above the picture (the status line)
  bool panned;       // a view over a larger desktop
  // The part of the desktop the screen shows; unpanned its origin is 0,0.
  std::int64_t view_x, view_y, view_width, view_height;
};

Surface::Surface(Program& p)
    : platform_(p.platform),
      guard_(p.guard),
      mapping_(p.display.mapping),
      session_(p.session),
      stale_(p.display.stale) {}

void Surface::pointer_shape(const PointerShape& shape) {
  platform_.set_pointer_shape(shape);
}

Surface::Placement Surface::placement() const {
  const SessionState& s = session_;
  return {s.status_line_height, s.panning, s.view_x, s.view_y, s.viewport_width, s.viewport_height};
}

bool Surface::reaches(const Box& box) const {
  const Placement v = placement();
  if (!v.panned) return box.x <= v.view_width && box.y <= v.view_height;
  return visible_span(box.x, box.width, v.view_x, v.view_width).length > 0 &&
         visible_span(box.y, box.height, v.view_y, v.view_height).length > 0;
}

bool Surface::holds(const Box& box) const {
  const Placement v = placement();
  return box.x >= v.view_x && box.y >= v.view_y && box.x + box.width <= v.view_x + v.view_width &&
         box.y + box.height <= v.view_y + v.view_height && !stale_.touches(box);
}

bool Surface::within_desktop(const Box& box) const {
  return box.x + box.width <= session_.framebuffer_width &&
         box.y + box.height <= session_.framebuffer_height;
}

Box Surface::shown_part(const Box& box) const {
  return held_part(placement(), box);
}

void Surface::lost(const Box& box) {
  stale_.add(shown_part(box));
}

void Surface::drawn(const Box& box) {
  if (!stale_.empty()) stale_.drawn(box);
}

Box Surface::held_part(const Placement& v, const Box& box) {
  const Span columns = visible_span(box.x, box.width, v.view_x, v.view_width);
  const Span rows = visible_span(box.y, box.height, v.view_y, v.view_height);
  return {columns.first, rows.first, columns.length, rows.length};
}

std::uint8_t Surface::solid_colour_at(const std::uint8_t* pixel) const {
  return mapping_.wide_bytes ? wide_colour(mapping_, pixel) : mapping_.solid[*pixel];
}

std::uint8_t Surface::cpixel_colour_at(const std::uint8_t* cpixel) const {
  return cpixel_colour(mapping_, cpixel);
}

std::uint8_t Surface::row_colour_at(const std::uint8_t* pixel) const {
  return mapping_.wide_bytes ? wide_colour(mapping_, pixel) : mapping_.row[*pixel];
}

void Surface::put_pixels(std::int64_t x, std::int64_t y, const std::uint8_t* bytes,
                         std::size_t count) {
  if (!mapping_.wide_bytes) {
    put_row(x, y, bytes, count);
    return;
  }
  // Wide pixels become colour indexes a piece at a time, then go as a row.
  std::array<std::uint8_t, 1024> colours;
  const std::size_t size = mapping_.wide_bytes;
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(count - done, colours.size());
    for (std::size_t i = 0; i < n; ++i)
      colours[i] = wide_colour(mapping_, bytes + (done + i) * size);
    put_colours(x + static_cast<std::int64_t>(done), y, colours.data(), n);
    done += n;
  }
}

void Surface::put_row_in_view(std::int64_t x, std::int64_t y, const std::uint8_t* pixels,
                              std::size_t count, bool mapped) {
  const Placement v = placement();
  if (y < v.view_y || y >= v.view_y + v.view_height) return;
  const Span columns = visible_span(x, static_cast<std::int64_t>(count), v.view_x, v.view_width);
  if (columns.length == 0) return;
  plot(columns.first - v.view_x, v.top + y - v.view_y, pixels + (columns.first - x),
       static_cast<std::size_t>(columns.length), mapped);
}

// Places never negative: x and the offset into a row are both unsigned on
// the wire, and a panned view draws only what lies in it.
void Surface::plot(std::int64_t column, std::int64_t row, const std::uint8_t* pixels,
                   std::size_t count, bool mapped) {
  // The points whose places fit 16 bits come first and are all plotted; the
  // test is made once for the stretch, not once per point.
  std::size_t fitting = 0;
  if (row >= -32768 && row <= 32767 && column <= 32767) {
    fitting = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(count), 32768 - column));
  }
  // A row of pixel values goes to the screen as it is, with the colour of
  // every value: the screen looks them up as it stores them. Colours already
  // made (from pixels wider than a byte) go as they are.
  if (fitting > 0 && mapped) {
    platform_.plot_mapped_points(static_cast<std::int16_t>(column), static_cast<std::int16_t>(row),
                                 std::span(pixels, fitting), mapping_.row);
  } else if (fitting > 0) {
    platform_.plot_points(static_cast<std::int16_t>(column), static_cast<std::int16_t>(row),
                          std::span(pixels, fitting));
  }
  // A place beyond 16 bits is an "Overflow" fault, which ends the program at
  // the first such point; once faults are skipped the points beyond are
  // simply not drawn, so there is nothing to throw.
  if (fitting < count && !guard_.skipping()) {
    step(guard_, [] { raise_fault(FaultKind::overflow); });
  }
}

void Surface::fill_in_view(const Box& box, std::uint8_t colour) {
  const Placement v = placement();
  const Box shown = held_part(v, box);
  if (shown.width == 0 || shown.height == 0) return;
  const std::int64_t c1 = shown.x - v.view_x;
  const std::int64_t r1 = v.top + shown.y - v.view_y;
  fill_screen(c1, r1, c1 + shown.width - 1, r1 + shown.height - 1, colour);
}

void Surface::fill_screen(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2,
                          std::uint8_t colour) {
  // A width or height of 0 covers no pixel. Its far corner then lies before
  // its near one, and fill_box, which takes its corners in either order,
  // would paint the column (or row) on each side of the edge instead.
  if (c2 < c1 || r2 < r1) return;
  platform_.fill_box(to_int16(c1), to_int16(r1), to_int16(c2), to_int16(r2), colour);
}

bool Surface::copy(const Box& from, std::int64_t x, std::int64_t y) {
  if (!holds(from)) return false;
  const Placement v = placement();
  const Box to = held_part(v, {x, y, from.width, from.height});
  if (to.width == 0 || to.height == 0) return true;
  // The source of the part that lands inside, on the screen: all of it
  // lies in the view, so every place fits 16 bits.
  const std::int64_t column = from.x + (to.x - x) - v.view_x;
  const std::int64_t row = v.top + from.y + (to.y - y) - v.view_y;
  platform_.copy_box(static_cast<std::int16_t>(column), static_cast<std::int16_t>(row),
                     static_cast<std::int16_t>(column + to.width - 1),
                     static_cast<std::int16_t>(row + to.height - 1),
                     static_cast<std::int16_t>(to.x - v.view_x),
                     static_cast<std::int16_t>(v.top + to.y - v.view_y));
  return true;
}

}  // namespace kestrel
