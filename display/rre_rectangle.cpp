#include "display/rre_rectangle.h"

#include "display/server_messages.h"
#include "display/true_colour.h"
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

}  // namespace

void draw_rre_rectangle(Program& p, const RectangleHeader& h) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  const std::int64_t top = static_cast<std::int64_t>(p.session.status_line_height) + h.y;
  await_bytes(p, rre_header_size);
  const std::uint64_t count = buffer.u32();
  const std::uint8_t background = buffer.u8();
  step(p.guard,
       [&] { fill(p, h.x, top, std::int64_t{h.x} + h.width - 1, top + h.height - 1, background); });
  // Any number of subrectangles, read as they arrive, 9 bytes at a time.
  for (std::uint64_t i = 0; i < count; ++i) {
    await_bytes(p, subrectangle_size);
    const std::uint8_t colour = buffer.u8();
    const std::int64_t sx = buffer.u16();
    const std::int64_t sy = buffer.u16();
    const std::int64_t sw = buffer.u16();
    const std::int64_t sh = buffer.u16();
    step(p.guard,
         [&] { fill(p, h.x + sx, top + sy, h.x + sx + sw - 1, top + sy + sh - 1, colour); });
  }
}

}  // namespace kestrel
