#include "bench/streams.h"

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

}  // namespace

std::uint8_t picture_value(int column, int row) {
  std::uint32_t grain =
      static_cast<std::uint32_t>(column) * 2654435761u ^ static_cast<std::uint32_t>(row) * 40503u;
  grain ^= grain >> 13;
  return static_cast<std::uint8_t>((column * 255 / 639 + row * 255 / 479) / 2 + (grain & 15));
}

Stream raw_update(int width, int height) {
  Stream out;
  out.reserve(16 + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  Writer w{out};
  w.update_header(1);
  w.rectangle_header(0, 0, width, height, 0);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column)
      w.u8(picture_value(column, row));
  }
  return out;
}

Stream rre_update(int width, int height, std::uint32_t count, int side) {
  Stream out;
  out.reserve(21 + 9 * static_cast<std::size_t>(count));
  Writer w{out};
  w.update_header(1);
  w.rectangle_header(0, 0, width, height, 2);
  w.u32(count);
  w.u8(1);  // background
  std::uint32_t state = 12345;
  for (std::uint32_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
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
