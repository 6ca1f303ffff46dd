/*
 * Builds whole FramebufferUpdate messages in memory, one rectangle in each. For Raw, Zlib and ZRLE
 * a rule gives the pixel at each column and row: Raw writes the values straight out, while the
 * other two gather them first, deflate the result and send its length ahead of it. RRE takes no
 * rule and places its subrectangles with a fixed generator. Both pixel rules here and that
 * generator depend on their arguments alone, so runs can be compared.
 */
#include "bench/streams.h"

#include <zlib.h>

#include <stdexcept>

#include "tests/fakes/zrle_tiles.h"

namespace kestrel::bench {

namespace {

struct Writer {
  Stream& out;
  void u8(std::uint32_t v) { out.push_back(static_cast<std::uint8_t>(v)); }
  void u16(std::uint32_t v) {
    u8(v >> 8);
    u8(v);
  }
  void u32(std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
  void update_header(std::uint32_t rectangles) {
    u8(0);  // FramebufferUpdate
    u8(0);  // padding
    u16(rectangles);
  }
  void rectangle_header(int x, int y, int width, int height, std::uint32_t encoding) {
    u16(static_cast<std::uint32_t>(x));
    u16(static_cast<std::uint32_t>(y));
    u16(static_cast<std::uint32_t>(width));
    u16(static_cast<std::uint32_t>(height));
    u32(encoding);
  }
};

testing::zrle::Pixels pixels_of(int width, int height, PixelRule rule) {
  testing::zrle::Pixels px;
  px.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      px.push_back(rule(column, row));
  return px;
}

// The data deflated and sync-flushed, as a server ends a rectangle's data.
Stream deflated(const std::uint8_t* data, std::size_t size) {
  z_stream z{};
  if (deflateInit(&z, 6) != Z_OK) throw std::runtime_error("deflateInit");
  // The 64 bytes beyond deflateBound leave room for the flush marker, so that a single deflate
  // call can take all the input.
  Stream out(deflateBound(&z, size) + 64);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // A sync flush ends on a byte boundary without closing the stream, so success is Z_OK and not
  // Z_STREAM_END. Input left over would mean that the output buffer was too small.
  if (deflate(&z, Z_SYNC_FLUSH) != Z_OK || z.avail_in != 0) throw std::runtime_error("deflate");
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

Stream compressed_update(int width, int height, std::uint32_t encoding, const Stream& data) {
  const Stream packed = deflated(data.data(), data.size());
  Stream out;
  Writer w{out};
  w.update_header(1);
  w.rectangle_header(0, 0, width, height, encoding);
  // The length counts packed bytes, which is why the data is deflated before any header is
  // written.
  w.u32(static_cast<std::uint32_t>(packed.size()));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

}  // namespace

std::uint8_t desktop_value(int column, int row) {
  // Two windows over a flat background.
  const bool in_first = column >= 24 && column < 424 && row >= 20 && row < 320;
  const bool in_second = column >= 300 && column < 620 && row >= 200 && row < 460;
  if (!in_first && !in_second) return 0x52;
  // Where the windows overlap, as at (350, 250), the second covers the first.
  const int left = in_second ? 300 : 24, top = in_second ? 200 : 20;
  const int x = column - left, y = row - top;
  if (y < 18) return in_second ? 0x1C : 0xC8;  // title bar
  if (in_second && x >= 16 && x < 144 && y >= 32 && y < 128) {
    // At x = 16, y = 32 this is (2 + 5) % 16 * 17 = 119; the factor 17 spreads 0-15 over 0-255.
    return static_cast<std::uint8_t>((x / 8 + y / 6) % 16 * 17);  // a picture of 16 colours
  }
  // Lines of text: glyph cells of 8 x 12 with ink on some of their pixels.
  const int line = (y - 18) / 14, in_line = (y - 18) % 14;
  const int cell = x / 8;
  std::uint32_t h = static_cast<std::uint32_t>(line * 131 + cell) * 2654435761u;
  // The hash so far depends on line and cell alone, so a cell is blank as a whole: about 3 in 16
  // are. Rows 12 and 13 are the gap between lines.
  const bool blank_cell = (h >> 28) < 3 || in_line >= 12 || x < 6;
  if (blank_cell) return 0xFF;
  // Mixing in the pixel's place within its cell varies the bits from pixel to pixel; about one in
  // four becomes ink.
  h ^= static_cast<std::uint32_t>(in_line * 8 + x % 8) * 40503u;
  h ^= h >> 15;
  return (h & 3) == 0 ? 0x00 : 0xFF;
}

Stream zlib_update(int width, int height, PixelRule rule) {
  const testing::zrle::Pixels px = pixels_of(width, height, rule);
  return compressed_update(width, height, 6, Stream(px.begin(), px.end()));
}

Stream zrle_update(int width, int height, PixelRule rule) {
  const Bytes tiles = testing::zrle::rectangle(pixels_of(width, height, rule), width, height,
                                               testing::zrle::Kind::shortest);
  return compressed_update(width, height, 16, Stream(tiles.begin(), tiles.end()));
}

std::uint8_t picture_value(int column, int row) {
  std::uint32_t grain =
      static_cast<std::uint32_t>(column) * 2654435761u ^ static_cast<std::uint32_t>(row) * 40503u;
  grain ^= grain >> 13;
  // At (320, 240) both terms are 127, so the value is 127 plus a grain of 0-15.
  return static_cast<std::uint8_t>((column * 255 / 639 + row * 255 / 479) / 2 + (grain & 15));
}

Stream raw_update(int width, int height, PixelRule rule) {
  Stream out;
  out.reserve(16 + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  Writer w{out};
  w.update_header(1);
  w.rectangle_header(0, 0, width, height, 0);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column)
      w.u8(rule(column, row));
  }
  return out;
}

Stream rre_update(int width, int height, std::uint32_t count, int side) {
  Stream out;
  // 21 is 4 bytes of update header, 12 of rectangle header, 4 of count and 1 of background; each
  // subrectangle adds 9.
  out.reserve(21 + 9 * static_cast<std::size_t>(count));
  Writer w{out};
  w.update_header(1);
  w.rectangle_header(0, 0, width, height, 2);
  w.u32(count);
  w.u8(1);  // background
  std::uint32_t state = 12345;
  for (std::uint32_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    // Keeps the subrectangle inside 640 x 480 whatever width and height say: with side 8, x runs
    // from 0 to 632. The side must not exceed 480, or the modulus for y reaches zero.
    const std::uint32_t x = (state >> 8) % static_cast<std::uint32_t>(640 - side + 1);
    state = state * 1103515245u + 12345u;
    const std::uint32_t y = (state >> 8) % static_cast<std::uint32_t>(480 - side + 1);
    w.u8(i & 15);
    w.u16(x);
    w.u16(y);
    w.u16(static_cast<std::uint32_t>(side));
    w.u16(static_cast<std::uint32_t>(side));
  }
  return out;
}

}  // namespace kestrel::bench
