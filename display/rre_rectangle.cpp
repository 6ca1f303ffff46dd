#include "display/rre_rectangle.h"

#include "display/server_messages.h"
#include "display/true_colour.h"
#include "display/view.h"
#include "program/program.h"
#include "rfb/incoming.h"

namespace kestrel {

namespace {

constexpr std::size_t rre_header_size = 5;
constexpr std::size_t subrectangle_size = 9;

// A box from two corners computed in 64 bits; a corner beyond 16 bits raises
// "Overflow" before anything is drawn.
void fill(Program& p, std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2,
          std::uint8_t pixel) {
  // A width or height of 0 covers no pixel. Its far corner then lies before
  // its near one, and fill_box, which takes its corners in either order,
  // would paint the column (or row) on each side of the edge instead.
  if (c2 < c1 || r2 < r1) return;
  // The pixel value is the colour index itself, unless true colour was asked for.
  const std::uint8_t colour = p.session.true_colour ? true_colour_index(pixel) : pixel;
  p.platform.fill_box(to_int16(c1), to_int16(r1), to_int16(c2), to_int16(r2), colour);
}

// A box given by its desktop position and size, in a panned view: only its
// part inside the view is filled, moved by the view's origin.
void fill_in_view(Program& p, std::int64_t x, std::int64_t y, std::int64_t width,
                  std::int64_t height, std::uint8_t pixel) {
  const Span columns = view_columns(p, x, width);
  const Span rows = view_rows(p, y, height);
  if (columns.length == 0 || rows.length == 0) return;
  const std::int64_t c1 = screen_column(p, columns.first);
  const std::int64_t r1 = screen_row(p, rows.first);
  fill(p, c1, r1, c1 + columns.length - 1, r1 + rows.length - 1, pixel);
}

// One box of the rectangle, at an offset from its corner.
void fill_box_of(Program& p, const RectangleHeader& h, std::int64_t dx, std::int64_t dy,
                 std::int64_t width, std::int64_t height, std::uint8_t pixel) {
  if (p.session.panning) {
    fill_in_view(p, h.x + dx, h.y + dy, width, height, pixel);
    return;
  }
  const std::int64_t left = h.x + dx;
  const std::int64_t top = std::int64_t{p.session.status_line_height} + h.y + dy;
  fill(p, left, top, left + width - 1, top + height - 1, pixel);
}

}  // namespace

void draw_rre_rectangle(Program& p, const RectangleHeader& h) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  await_bytes(p, rre_header_size);
  const std::uint64_t count = buffer.u32();
  const std::uint8_t background = buffer.u8();
  step(p.guard, [&] { fill_box_of(p, h, 0, 0, h.width, h.height, background); });
  // Any number of subrectangles, read as they arrive, 9 bytes at a time.
  for (std::uint64_t i = 0; i < count; ++i) {
    await_bytes(p, subrectangle_size);
    const std::uint8_t colour = buffer.u8();
    const std::int64_t sx = buffer.u16();
    const std::int64_t sy = buffer.u16();
    const std::int64_t sw = buffer.u16();
    const std::int64_t sh = buffer.u16();
    step(p.guard, [&] { fill_box_of(p, h, sx, sy, sw, sh, colour); });
  }
}

}  // namespace kestrel
