#include "display/zrle_rectangle.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "display/compressed_data.h"
#include "display/server_messages.h"
#include "display/surface.h"
#include "program/program.h"
#include "rfb/incoming.h"

namespace kestrel {

namespace {

constexpr int tile_size = 64;
constexpr std::size_t tile_pixels = std::size_t{tile_size} * tile_size;

// Subencodings: 0 raw, 1 solid, 2-16 packed palette of that many colours,
// 128 plain runs, 130-255 runs of a palette of (value - 128) colours.
constexpr std::uint8_t raw_tile = 0;
constexpr std::uint8_t solid_tile = 1;
constexpr std::uint8_t largest_packed_palette = 16;
constexpr std::uint8_t plain_runs = 128;
constexpr std::uint8_t palette_runs = 130;

// The most bytes a valid run-length tile can take: its subencoding, a
// palette of 127, and two bytes a pixel (every run of one pixel, given with
// a length byte). A run of more pixels takes fewer bytes a pixel.
constexpr std::size_t largest_run_tile = 1 + 127 + 2 * tile_pixels;
static_assert(largest_run_tile <= inflate_window_size);

enum class Tile { drawn, bad };

struct TilePixels {
  int width = 0;
  int height = 0;
  std::array<std::uint8_t, tile_pixels> pixels;  // rows of `width`
};

// One run's length from its length bytes at data[at...]: 1 + their sum, the
// bytes running on while they are 255. False when the bytes run out or the
// run would reach past `room` pixels.
bool run_length(const std::uint8_t* data, std::size_t size, std::size_t& at, std::size_t room,
                std::size_t& length) {
  length = 1;
  for (;;) {
    if (at >= size) return false;
    const std::uint8_t b = data[at++];
    length += b;
    if (length > room) return false;
    if (b != 255) return true;
  }
}

// Packed palette: indexes of Bits bits, the first in the high bits, each row
// starting on a byte. An index beyond the palette is noted, not branched on:
// the tile is checked once, at its end.
template <int Bits>
Tile unpack(const std::uint8_t* data, const std::uint8_t* palette, std::size_t colours,
            TilePixels& t) {
  constexpr int per_byte = 8 / Bits;
  constexpr unsigned mask = (1u << Bits) - 1;
  std::array<std::uint8_t, 16> entries{};
  std::memcpy(entries.data(), palette, colours);
  unsigned beyond = 0;
  const int whole_bytes = t.width / per_byte;
  const int rest = t.width % per_byte;
  std::uint8_t* out = t.pixels.data();
  for (int y = 0; y < t.height; ++y) {
    for (int i = 0; i < whole_bytes; ++i) {
      const unsigned b = *data++;
      for (int k = 0; k < per_byte; ++k) {
        const unsigned index = (b >> (8 - Bits * (k + 1))) & mask;
        beyond |= static_cast<unsigned>(index >= colours);
        *out++ = entries[index];
      }
    }
    if (rest > 0) {
      const unsigned b = *data++;
      for (int k = 0; k < rest; ++k) {
        const unsigned index = (b >> (8 - Bits * (k + 1))) & mask;
        beyond |= static_cast<unsigned>(index >= colours);
        *out++ = entries[index];
      }
    }
  }
  return beyond != 0 ? Tile::bad : Tile::drawn;
}

// Runs of pixels, given as pixels (plain) or as palette indexes (with a
// palette); `data` holds `size` bytes from the first run on. Consumes what
// the runs took into `used`.
Tile unrun(const std::uint8_t* data, std::size_t size, const std::uint8_t* palette,
           std::size_t colours, TilePixels& t, std::size_t& used) {
  const std::size_t count = static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height);
  std::uint8_t* out = t.pixels.data();
  std::size_t filled = 0;
  std::size_t at = 0;
  while (filled < count) {
    if (at >= size) return Tile::bad;
    std::uint8_t pixel = data[at++];
    std::size_t length = 1;
    if (palette != nullptr) {
      const bool is_run = (pixel & 0x80) != 0;
      const std::size_t index = pixel & 0x7F;
      if (index >= colours) return Tile::bad;
      pixel = palette[index];
      if (is_run && !run_length(data, size, at, count - filled, length)) return Tile::bad;
    } else if (!run_length(data, size, at, count - filled, length)) {
      return Tile::bad;
    }
    if (length <= 8) {
      // Most runs are short; a call costs more than the few stores.
      for (std::size_t k = 0; k < length; ++k)
        out[filled + k] = pixel;
    } else {
      std::memset(out + filled, pixel, length);
    }
    filled += length;
  }
  used = at;
  return Tile::drawn;
}

// Reads one tile of t.width x t.height into t.pixels, or, for a tile of one
// colour, into `solid`.
Tile read_tile(InflatedReader& in, TilePixels& t, bool& solid) {
  solid = false;
  if (in.fill(1) < 1) return Tile::bad;
  const std::uint8_t subencoding = in.data()[0];
  const std::size_t count = static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height);
  if (subencoding == raw_tile) {
    if (in.fill(1 + count) < 1 + count) return Tile::bad;
    std::memcpy(t.pixels.data(), in.data() + 1, count);
    in.consume(1 + count);
    return Tile::drawn;
  }
  if (subencoding == solid_tile) {
    if (in.fill(2) < 2) return Tile::bad;
    t.pixels[0] = in.data()[1];
    solid = true;
    in.consume(2);
    return Tile::drawn;
  }
  if (subencoding <= largest_packed_palette) {
    const std::size_t colours = subencoding;
    const int bits = colours <= 2 ? 1 : colours <= 4 ? 2 : 4;
    const std::size_t row_bytes = static_cast<std::size_t>((t.width * bits + 7) / 8);
    const std::size_t size = 1 + colours + row_bytes * static_cast<std::size_t>(t.height);
    if (in.fill(size) < size) return Tile::bad;
    const std::uint8_t* palette = in.data() + 1;
    const Tile unpacked = bits == 1   ? unpack<1>(palette + colours, palette, colours, t)
                          : bits == 2 ? unpack<2>(palette + colours, palette, colours, t)
                                      : unpack<4>(palette + colours, palette, colours, t);
    if (unpacked == Tile::bad) return Tile::bad;
    in.consume(size);
    return Tile::drawn;
  }
  if (subencoding != plain_runs && subencoding < palette_runs) return Tile::bad;  // unused
  // Runs: as many bytes as a valid tile could take, or what the data has left.
  const std::size_t colours = subencoding == plain_runs ? 0 : subencoding - plain_runs;
  const std::size_t size = in.fill(largest_run_tile);
  if (size < 1 + colours) return Tile::bad;
  const std::uint8_t* palette = colours > 0 ? in.data() + 1 : nullptr;
  std::size_t used = 0;
  if (unrun(in.data() + 1 + colours, size - 1 - colours, palette, colours, t, used) == Tile::bad)
    return Tile::bad;
  in.consume(1 + colours + used);
  return Tile::drawn;
}

void draw_tile(Surface& out, std::int64_t x, std::int64_t y, const TilePixels& t, bool solid) {
  if (solid) {
    // One colour: what a Raw rectangle's rows of that pixel would show.
    out.fill({x, y, t.width, t.height}, out.row_colour(t.pixels[0]));
    return;
  }
  for (int r = 0; r < t.height; ++r) {
    out.put_row(x, y + r, t.pixels.data() + static_cast<std::size_t>(r) * t.width,
                static_cast<std::size_t>(t.width));
  }
}

}  // namespace

void decode_zrle(const RectangleHeader& h, ServerStream& in, Surface& out) {
  Program& p = in.program();
  InflatedReader data = start_compressed(p, in, p.display.inflating.zrle_stream, "ZRLE");
  if (out.reaches({h.x, h.y, h.width, h.height})) {
    TilePixels tile;
    bool understood = true;
    for (std::int64_t ty = 0; understood && ty < h.height; ty += tile_size) {
      in.row_turn();
      tile.height = static_cast<int>(std::min<std::int64_t>(tile_size, h.height - ty));
      for (std::int64_t tx = 0; tx < h.width; tx += tile_size) {
        tile.width = static_cast<int>(std::min<std::int64_t>(tile_size, h.width - tx));
        bool solid = false;
        if (read_tile(data, tile, solid) == Tile::bad) {
          understood = false;
          break;
        }
        draw_tile(out, h.x + tx, h.y + ty, tile, solid);
      }
    }
  }
  finish_compressed(p, data, "ZRLE");
}

}  // namespace kestrel
