#include "display/hextile_rectangle.h"

#include <algorithm>

#include "display/server_messages.h"
#include "display/surface.h"
#include "program/receive_buffer.h"
#include "rfb/incoming.h"

namespace kestrel {

namespace {

constexpr std::int64_t tile_size = 16;

// The bits of a tile's first byte.
constexpr std::uint8_t raw_tile = 1;
constexpr std::uint8_t background_specified = 2;
constexpr std::uint8_t foreground_specified = 4;
constexpr std::uint8_t any_subrectangles = 8;
constexpr std::uint8_t subrectangles_coloured = 16;

// What carries over from one tile to the next within a rectangle.
struct Colours {
  std::uint8_t background = 0;
  std::uint8_t foreground = 0;
};

void raw_tile_rows(ServerStream& in, Surface& out, const Box& tile, bool shown) {
  ReceiveBuffer& buffer = in.buffer();
  const auto width = static_cast<std::size_t>(tile.width);
  in.await(width * static_cast<std::size_t>(tile.height));  // at most 256 bytes
  for (std::int64_t r = 0; r < tile.height; ++r) {
    if (shown) out.put_row(tile.x, tile.y + r, buffer.data(width), width);
    buffer.remove(width);
  }
}

void subrectangle_tile(ServerStream& in, Surface& out, const Box& tile, std::uint8_t kind,
                       Colours& colours, bool shown) {
  ReceiveBuffer& buffer = in.buffer();
  const std::size_t head = (kind & background_specified ? 1u : 0u) +
                           (kind & foreground_specified ? 1u : 0u) +
                           (kind & any_subrectangles ? 1u : 0u);
  in.await(head);
  if (kind & background_specified) colours.background = buffer.u8();
  if (kind & foreground_specified) colours.foreground = buffer.u8();
  const std::size_t count = kind & any_subrectangles ? buffer.u8() : 0;
  if (shown) out.fill(tile, out.row_colour(colours.background));
  const bool coloured = kind & subrectangles_coloured;
  const std::size_t each = coloured ? 3 : 2;
  in.await(count * each);  // at most 765 bytes
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t pixel = coloured ? buffer.u8() : colours.foreground;
    const std::uint8_t place = buffer.u8();
    const std::uint8_t size = buffer.u8();
    const Box sub{tile.x + (place >> 4), tile.y + (place & 15), (size >> 4) + 1, (size & 15) + 1};
    if (sub.right() > tile.right() || sub.bottom() > tile.bottom()) continue;
    if (shown) out.fill(sub, out.row_colour(pixel));
  }
}

}  // namespace

void decode_hextile(const RectangleHeader& h, ServerStream& in, Surface& out) {
  // As with Raw, a rectangle that cannot show is read without being drawn.
  const bool shown = out.reaches({h.x, h.y, h.width, h.height});
  Colours colours;
  for (std::int64_t ty = 0; ty < h.height; ty += tile_size) {
    in.row_turn();
    for (std::int64_t tx = 0; tx < h.width; tx += tile_size) {
      const Box tile{h.x + tx, h.y + ty, std::min(tile_size, std::int64_t{h.width} - tx),
                     std::min(tile_size, std::int64_t{h.height} - ty)};
      in.await(1);
      const std::uint8_t kind = in.buffer().u8();
      if (kind & raw_tile) {
        raw_tile_rows(in, out, tile, shown);
      } else {
        subrectangle_tile(in, out, tile, kind, colours, shown);
      }
    }
  }
}

}  // namespace kestrel
