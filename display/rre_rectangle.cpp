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
  // A pixel is one byte but in a played recording of a wider format.
  const std::size_t size = out.pixel_bytes();
  const auto take_colour = [&buffer, &out, size] {
    if (size == 1) return out.solid_colour(buffer.u8());
    const std::uint8_t colour = out.solid_colour_at(buffer.data(size));
    buffer.skip(size);
    return colour;
  };
  in.await(rre_header_size - 1 + size);
  const std::uint64_t count = buffer.u32();
  out.fill({h.x, h.y, h.width, h.height}, take_colour());
  // Any number of subrectangles, read as they arrive, a pixel and 8 bytes
  // at a time, each placed from the rectangle's corner.
  for (std::uint64_t i = 0; i < count; ++i) {
    in.await(subrectangle_size - 1 + size);
    const std::uint8_t colour = take_colour();
    const std::int64_t sx = buffer.u16();
    const std::int64_t sy = buffer.u16();
    const std::int64_t sw = buffer.u16();
    const std::int64_t sh = buffer.u16();
    out.fill({h.x + sx, h.y + sy, sw, sh}, colour);
  }
}

}  // namespace kestrel
