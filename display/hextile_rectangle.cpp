#include "display/hextile_rectangle.h"

#include <algorithm>
#include <array>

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

// How a rectangle's pixels are read, chosen once for the rectangle: a byte
// each, a value shown through the row mapping; or the wider pixels of a
// played recording, each the nearest of the 16 colours.
struct BytePixels {
  static constexpr std::size_t size = 1;
  static std::uint8_t colour(const Surface& out, const std::uint8_t* pixel) {
    return out.row_colour(*pixel);
  }
  static void row(Surface& out, const Box& tile, std::int64_t r, const std::uint8_t* pixels) {
    out.put_row(tile.x, tile.y + r, pixels, static_cast<std::size_t>(tile.width));
  }
};

struct WidePixels {
  std::size_t size;
  static std::uint8_t colour(const Surface& out, const std::uint8_t* pixel) {
    return out.row_colour_at(pixel);
  }
  static void row(Surface& out, const Box& tile, std::int64_t r, const std::uint8_t* pixels) {
    out.put_pixels(tile.x, tile.y + r, pixels, static_cast<std::size_t>(tile.width));
  }
};

// What carries over from one tile to the next within a rectangle: the
// colours the pixels given stand for.
struct Colours {
  std::uint8_t background = 0;
  std::uint8_t foreground = 0;
};

template <class Pixels>
void raw_tile_rows(ServerStream& in, Surface& out, const Pixels& px, const Box& tile, bool shown) {
  ReceiveBuffer& buffer = in.buffer();
  const std::size_t row_bytes = static_cast<std::size_t>(tile.width) * px.size;
  in.await(row_bytes * static_cast<std::size_t>(tile.height));  // at most 1024 bytes
  for (std::int64_t r = 0; r < tile.height; ++r) {
    if (shown) px.row(out, tile, r, buffer.data(row_bytes));
    buffer.remove(row_bytes);
  }
}

template <class Pixels>
void subrectangle_tile(ServerStream& in, Surface& out, const Pixels& px, const Box& tile,
                       std::uint8_t kind, Colours& colours, bool shown) {
  ReceiveBuffer& buffer = in.buffer();
  const auto take_colour = [&] {
    const std::uint8_t colour = px.colour(out, buffer.data(px.size));
    buffer.skip(px.size);
    return colour;
  };
  const std::size_t head = (kind & background_specified ? px.size : 0u) +
                           (kind & foreground_specified ? px.size : 0u) +
                           (kind & any_subrectangles ? 1u : 0u);
  in.await(head);
  if (kind & background_specified) colours.background = take_colour();
  if (kind & foreground_specified) colours.foreground = take_colour();
  const std::size_t count = kind & any_subrectangles ? buffer.u8() : 0;
  if (shown) out.fill(tile, colours.background);
  const bool coloured = kind & subrectangles_coloured;
  const std::size_t each = coloured ? px.size + 2 : 2;
  in.await(count * each);  // at most 1530 bytes
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t colour = coloured ? take_colour() : colours.foreground;
    const std::uint8_t place = buffer.u8();
    const std::uint8_t size = buffer.u8();
    const Box sub{tile.x + (place >> 4), tile.y + (place & 15), (size >> 4) + 1, (size & 15) + 1};
    if (sub.right() > tile.right() || sub.bottom() > tile.bottom()) continue;
    if (shown) out.fill(sub, colour);
  }
}

template <class Pixels>
void tiles(const RectangleHeader& h, ServerStream& in, Surface& out, const Pixels& px) {
  // As with Raw, a rectangle that cannot show is read without being drawn.
  const bool shown = out.reaches({h.x, h.y, h.width, h.height});
  // Before any is given, both colours are those of the pixel 0.
  constexpr std::array<std::uint8_t, 4> zero{};
  const std::uint8_t colour_of_zero = px.colour(out, zero.data());
  Colours colours{colour_of_zero, colour_of_zero};
  for (std::int64_t ty = 0; ty < h.height; ty += tile_size) {
    in.row_turn();
    for (std::int64_t tx = 0; tx < h.width; tx += tile_size) {
      const Box tile{h.x + tx, h.y + ty, std::min(tile_size, std::int64_t{h.width} - tx),
                     std::min(tile_size, std::int64_t{h.height} - ty)};
      in.await(1);
      const std::uint8_t kind = in.buffer().u8();
      if (kind & raw_tile) {
        raw_tile_rows(in, out, px, tile, shown);
      } else {
        subrectangle_tile(in, out, px, tile, kind, colours, shown);
      }
    }
  }
}

}  // namespace

void decode_hextile(const RectangleHeader& h, ServerStream& in, Surface& out) {
  if (out.pixel_bytes() == 1) {
    tiles(h, in, out, BytePixels{});
  } else {
    tiles(h, in, out, WidePixels{out.pixel_bytes()});
  }
}

}  // namespace kestrel
