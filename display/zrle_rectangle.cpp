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
// With wider CPIXELs a tile of palette runs still fits the window whole; a
// raw tile or one of plain runs may not, and is read a row or a run at a time.
constexpr std::size_t largest_cpixel = 4;
constexpr std::size_t largest_palette_run_tile = 1 + 127 * largest_cpixel + 2 * tile_pixels;
static_assert(largest_palette_run_tile <= inflate_window_size);
// The most length bytes a run within a tile can have: 255s that add up to
// less than the tile, then the last one.
constexpr std::size_t longest_run_length = (tile_pixels - 1) / 255 + 1;

enum class Tile { drawn, bad };

// A tile's pixels, one byte each: at a byte a pixel the pixel values, to be
// mapped as each row is drawn; with wider CPIXELs the colour of each,
// found as it is read.
struct TilePixels {
  int width = 0;
  int height = 0;
  std::array<std::uint8_t, tile_pixels> pixels;  // rows of `width`
};

// How a rectangle's CPIXELs are read, chosen once for the rectangle.
struct BytePixels {
  static constexpr bool narrow = true;
  static constexpr std::size_t size = 1;
  static std::uint8_t value(const std::uint8_t* cpixel) { return *cpixel; }
  static std::uint8_t solid_colour(const Surface& out, std::uint8_t v) { return out.row_colour(v); }
  static void draw_row(Surface& out, std::int64_t x, std::int64_t y, const std::uint8_t* pixels,
                       std::size_t count) {
    out.put_row(x, y, pixels, count);
  }
};

struct WidePixels {
  static constexpr bool narrow = false;
  const Surface& out;
  std::size_t size;
  std::uint8_t value(const std::uint8_t* cpixel) const { return out.cpixel_colour_at(cpixel); }
  static std::uint8_t solid_colour(const Surface&, std::uint8_t colour) { return colour; }
  static void draw_row(Surface& out, std::int64_t x, std::int64_t y, const std::uint8_t* colours,
                       std::size_t count) {
    out.put_colours(x, y, colours, count);
  }
};

// A tile's palette of `colours` CPIXELs at `wire`, as the tile keeps its
// pixels: at a byte a pixel, the wire's bytes themselves.
template <class Pixels>
const std::uint8_t* palette_of(const Pixels& px, const std::uint8_t* wire, std::size_t colours,
                               std::array<std::uint8_t, 127>& kept) {
  if constexpr (Pixels::narrow) {
    return wire;
  } else {
    for (std::size_t i = 0; i < colours; ++i)
      kept[i] = px.value(wire + i * px.size);
    return kept.data();
  }
}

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
// the tile is checked once, at its end. Each kind of CPIXEL has its own copy,
// inlined where it is used: with the wide copies beside it the compiler would
// otherwise call it, and the byte-wide path would be a few per cent slower.
template <int Bits, class Pixels>
[[gnu::always_inline]] inline Tile unpack(const std::uint8_t* data, const std::uint8_t* palette,
                                          std::size_t colours, TilePixels& t) {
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
// the runs took into `used`. Inlined in each copy, as unpack is.
template <class Pixels>
[[gnu::always_inline]] inline Tile unrun(const std::uint8_t* data, std::size_t size,
                                         const std::uint8_t* palette, std::size_t colours,
                                         TilePixels& t, std::size_t& used) {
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

// A raw tile of wider CPIXELs, a row at a time: whole, it may not fit the window.
template <class Pixels>
Tile raw_rows(InflatedReader& in, const Pixels& px, TilePixels& t) {
  const auto width = static_cast<std::size_t>(t.width);
  const std::size_t row_bytes = width * px.size;  // at most 256
  std::uint8_t* out = t.pixels.data();
  for (int y = 0; y < t.height; ++y) {
    if (in.fill(row_bytes) < row_bytes) return Tile::bad;
    const std::uint8_t* row = in.data();
    for (std::size_t x = 0; x < width; ++x)
      *out++ = px.value(row + x * px.size);
    in.consume(row_bytes);
  }
  return Tile::drawn;
}

// Plain runs of wider CPIXELs, a run at a time: a tile of them may not fit
// the window whole.
template <class Pixels>
Tile plain_runs_one_by_one(InflatedReader& in, const Pixels& px, TilePixels& t) {
  const std::size_t count = static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height);
  std::size_t filled = 0;
  while (filled < count) {
    const std::size_t size = in.fill(px.size + longest_run_length);
    if (size < px.size) return Tile::bad;
    const std::uint8_t colour = px.value(in.data());
    std::size_t at = px.size;
    std::size_t length = 1;
    if (!run_length(in.data(), size, at, count - filled, length)) return Tile::bad;
    std::memset(t.pixels.data() + filled, colour, length);
    filled += length;
    in.consume(at);
  }
  return Tile::drawn;
}

// Reads one tile of t.width x t.height into t.pixels, or, for a tile of one
// colour, into its first pixel with `solid` set.
template <class Pixels>
Tile read_tile(InflatedReader& in, const Pixels& px, TilePixels& t, bool& solid) {
  solid = false;
  if (in.fill(1) < 1) return Tile::bad;
  const std::uint8_t subencoding = in.data()[0];
  const std::size_t count = static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height);
  std::array<std::uint8_t, 127> kept;
  if (subencoding == raw_tile) {
    if constexpr (Pixels::narrow) {
      if (in.fill(1 + count) < 1 + count) return Tile::bad;
      std::memcpy(t.pixels.data(), in.data() + 1, count);
      in.consume(1 + count);
      return Tile::drawn;
    } else {
      in.consume(1);
      return raw_rows(in, px, t);
    }
  }
  if (subencoding == solid_tile) {
    if (in.fill(1 + px.size) < 1 + px.size) return Tile::bad;
    t.pixels[0] = px.value(in.data() + 1);
    solid = true;
    in.consume(1 + px.size);
    return Tile::drawn;
  }
  if (subencoding <= largest_packed_palette) {
    const std::size_t colours = subencoding;
    const int bits = colours <= 2 ? 1 : colours <= 4 ? 2 : 4;
    const std::size_t row_bytes = static_cast<std::size_t>((t.width * bits + 7) / 8);
    const std::size_t palette_bytes = colours * px.size;
    const std::size_t size = 1 + palette_bytes + row_bytes * static_cast<std::size_t>(t.height);
    if (in.fill(size) < size) return Tile::bad;
    const std::uint8_t* palette = palette_of(px, in.data() + 1, colours, kept);
    const std::uint8_t* indexes = in.data() + 1 + palette_bytes;
    const Tile unpacked = bits == 1   ? unpack<1, Pixels>(indexes, palette, colours, t)
                          : bits == 2 ? unpack<2, Pixels>(indexes, palette, colours, t)
                                      : unpack<4, Pixels>(indexes, palette, colours, t);
    if (unpacked == Tile::bad) return Tile::bad;
    in.consume(size);
    return Tile::drawn;
  }
  if (subencoding != plain_runs && subencoding < palette_runs) return Tile::bad;  // unused
  const std::size_t colours = subencoding == plain_runs ? 0 : subencoding - plain_runs;
  if constexpr (!Pixels::narrow) {
    if (colours == 0) {
      in.consume(1);
      return plain_runs_one_by_one(in, px, t);
    }
  }
  // Runs: as many bytes as a valid tile could take, or what the data has left.
  const std::size_t palette_bytes = colours * px.size;
  const std::size_t size = in.fill(Pixels::narrow ? largest_run_tile : largest_palette_run_tile);
  if (size < 1 + palette_bytes) return Tile::bad;
  const std::uint8_t* palette =
      colours > 0 ? palette_of(px, in.data() + 1, colours, kept) : nullptr;
  std::size_t used = 0;
  if (unrun<Pixels>(in.data() + 1 + palette_bytes, size - 1 - palette_bytes, palette, colours, t,
                    used) == Tile::bad)
    return Tile::bad;
  in.consume(1 + palette_bytes + used);
  return Tile::drawn;
}

template <class Pixels>
void draw_tile(Surface& out, const Pixels& px, std::int64_t x, std::int64_t y, const TilePixels& t,
               bool solid) {
  if (solid) {
    // One colour: what a Raw rectangle's rows of that pixel would show.
    out.fill({x, y, t.width, t.height}, px.solid_colour(out, t.pixels[0]));
    return;
  }
  for (int r = 0; r < t.height; ++r) {
    px.draw_row(out, x, y + r, t.pixels.data() + static_cast<std::size_t>(r) * t.width,
                static_cast<std::size_t>(t.width));
  }
}

template <class Pixels>
void draw_tiles(const RectangleHeader& h, ServerStream& in, Surface& out, InflatedReader& data,
                const Pixels& px) {
  TilePixels tile;
  for (std::int64_t ty = 0; ty < h.height; ty += tile_size) {
    in.row_turn();
    tile.height = static_cast<int>(std::min<std::int64_t>(tile_size, h.height - ty));
    for (std::int64_t tx = 0; tx < h.width; tx += tile_size) {
      tile.width = static_cast<int>(std::min<std::int64_t>(tile_size, h.width - tx));
      bool solid = false;
      if (read_tile(data, px, tile, solid) == Tile::bad) return;
      draw_tile(out, px, h.x + tx, h.y + ty, tile, solid);
    }
  }
}

}  // namespace

void decode_zrle(const RectangleHeader& h, ServerStream& in, Surface& out) {
  Program& p = in.program();
  InflatedReader data = start_compressed(p, in, p.display.inflating.zrle_stream, "ZRLE");
  if (out.reaches({h.x, h.y, h.width, h.height})) {
    if (out.cpixel_bytes() == 1) {
      draw_tiles(h, in, out, data, BytePixels{});
    } else {
      draw_tiles(h, in, out, data, WidePixels{out, out.cpixel_bytes()});
    }
  }
  finish_compressed(p, data, "ZRLE");
}

}  // namespace kestrel
