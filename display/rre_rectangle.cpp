#include "display/rre_rectangle.h"

#include "display/server_messages.h"
#include "display/surface.h"
#include "program/receive_buffer.h"
#include "rfb/incoming.h"

namespace kestrel {

namespace {

constexpr std::size_t rre_header_size = 5;
constexpr std::size_t subrectangle_size = 9;

}  // namespace

void decode_rre(const RectangleHeader& h, ServerStream& in, Surface& out) {
  ReceiveBuffer& buffer = in.buffer();
  in.await(rre_header_size);
  const std::uint64_t count = buffer.u32();
  const std::uint8_t background = buffer.u8();
  out.fill({h.x, h.y, h.width, h.height}, out.solid_colour(background));
  // Any number of subrectangles, read as they arrive, 9 bytes at a time,
  // each placed from the rectangle's corner.
  for (std::uint64_t i = 0; i < count; ++i) {
    in.await(subrectangle_size);
    const std::uint8_t colour = buffer.u8();
    const std::int64_t sx = buffer.u16();
    const std::int64_t sy = buffer.u16();
    const std::int64_t sw = buffer.u16();
    const std::int64_t sh = buffer.u16();
    out.fill({h.x + sx, h.y + sy, sw, sh}, out.solid_colour(colour));
  }
}

}  // namespace kestrel
