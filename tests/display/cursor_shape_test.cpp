// The Cursor pseudo-rectangle on a small canvas: the shape the screen's
// pointer is given, in the picture's colours, and the picture left alone.
#include <gtest/gtest.h>

#include <set>

#include "tests/display/canvas.h"

namespace kestrel {
namespace {

using testing::Canvas;
using testing::Wire;

constexpr std::uint32_t cursor = 0xFFFFFF11;  // -239

// A cursor rectangle: the hotspot, the pixels row by row, the mask's bytes.
Wire cursor_update(std::uint16_t hot_x, std::uint16_t hot_y,
                   const std::vector<std::vector<std::uint8_t>>& rows, const Bytes& mask) {
  Wire w = testing::update(1);
  testing::rect(w, hot_x, hot_y, static_cast<std::uint16_t>(rows.empty() ? 0 : rows[0].size()),
                static_cast<std::uint16_t>(rows.size()), cursor);
  for (const auto& row : rows) {
    for (const std::uint8_t v : row)
      w.u8(v);
  }
  return w.text(mask);
}

// 10 x 3: two mask bytes a row, the second's low six bits beyond the width.
const std::vector<std::vector<std::uint8_t>> arrow = {
    {0, 17, 34, 51, 68, 85, 102, 119, 136, 255},
    {255, 200, 150, 100, 50, 25, 12, 6, 3, 1},
    {9, 9, 9, 9, 9, 240, 240, 240, 240, 240},
};
const Bytes arrow_mask = Wire{}.u8(0xFF).u8(0xC0).u8(0x81).u8(0x40).u8(0x3C).u8(0x00);

// The arrow's pixels as the wire holds them: one byte each, or four in the
// order of a little-endian 32-bit format (a played recording's).
Bytes arrow_pixels(std::size_t size) {
  Wire w;
  for (const auto& row : arrow) {
    for (const std::uint8_t v : row) {
      if (size == 1) {
        w.u8(v);
      } else {
        w.u8(v).u8(static_cast<std::uint8_t>(255 - v)).u8(static_cast<std::uint8_t>(v * 7)).u8(0);
      }
    }
  }
  return w;
}

TEST(Cursor, TheShapeTakesThePicturesColoursAndTheMaskAsSentAndDrawsNothing) {
  enum class Format { designed, true_colour, recorded_32_bits };
  for (const Format format : {Format::designed, Format::true_colour, Format::recorded_32_bits}) {
    SCOPED_TRACE(static_cast<int>(format));
    Canvas c(24, 20, 16, format == Format::true_colour);
    if (format == Format::recorded_32_bits) {
      PixelFormatFields f;
      f.bits_per_pixel = 32;
      f.red_max = f.green_max = f.blue_max = 255;
      f.red_shift = 16;
      f.green_shift = 8;
      c.h.p.display.mapping = format_mapping(f, {});
    }
    const Bytes pixels = arrow_pixels(format == Format::recorded_32_bits ? 4 : 1);
    Wire w = testing::update(1);
    testing::rect(w, 4, 1, 10, 3, cursor).text(pixels).text(arrow_mask);
    ASSERT_EQ(c.play(Bytes(w) + "\x02"), std::nullopt);
    ASSERT_EQ(c.h.platform.pointer_shapes.size(), 1u);
    const auto& shape = c.h.platform.pointer_shapes[0];
    EXPECT_EQ(shape.width, 10);
    EXPECT_EQ(shape.height, 3);
    EXPECT_EQ(shape.hotspot_x, 4);
    EXPECT_EQ(shape.hotspot_y, 1);
    EXPECT_EQ(Bytes(shape.mask.begin(), shape.mask.end()), arrow_mask);
    EXPECT_EQ(c.h.platform.plot_calls + c.h.platform.fill_calls + c.h.platform.copy_calls, 0);
    EXPECT_EQ(c.h.platform.console, "") << "no status line for a cursor";
    EXPECT_EQ(c.h.platform.beeps, 1) << "the Bell after it was read in step";
    // The colours a Raw rectangle of the same pixels draws.
    Wire raw = testing::update(1);
    testing::rect(raw, 0, 0, 10, 3, 0).text(pixels);
    ASSERT_EQ(c.play(raw), std::nullopt);
    std::vector<std::uint8_t> drawn;
    for (const auto& row : c.picture(10, 3)) {
      for (const int colour : row)
        drawn.push_back(static_cast<std::uint8_t>(colour));
    }
    EXPECT_EQ(shape.colours, drawn);
    EXPECT_GT(std::set<std::uint8_t>(drawn.begin(), drawn.end()).size(), 3u);
  }
}

TEST(Cursor, AHotspotBeyondTheShapeIsHeldAtItsEdge) {
  Canvas c;
  ASSERT_EQ(c.play(cursor_update(65535, 3, arrow, arrow_mask)), std::nullopt);
  ASSERT_EQ(c.h.platform.pointer_shapes.size(), 1u);
  EXPECT_EQ(c.h.platform.pointer_shapes[0].hotspot_x, 9);
  EXPECT_EQ(c.h.platform.pointer_shapes[0].hotspot_y, 2);
}

TEST(Cursor, ZeroSizedHidesThePointerAndLargerThan256IsReadThroughAndIgnored) {
  struct Case {
    std::uint16_t width, height;
    std::size_t shapes;  // set: 1 for the hidden pointer, 0 for none at all
  };
  for (const Case k : {Case{0, 0, 1}, Case{0, 7, 1}, Case{7, 0, 1}, Case{257, 1, 0},
                       Case{1, 257, 0}, Case{300, 300, 0}}) {
    SCOPED_TRACE(std::to_string(k.width) + " x " + std::to_string(k.height));
    Canvas c;
    Wire w = testing::update(1);
    testing::rect(w, 0, 0, k.width, k.height, cursor);
    const std::size_t stride = (k.width + 7u) / 8u;
    w.fill(std::size_t{k.width} * k.height + stride * k.height, 0xAA);
    ASSERT_EQ(c.play(Bytes(w) + "\x02"), std::nullopt);
    ASSERT_EQ(c.h.platform.pointer_shapes.size(), k.shapes);
    if (k.shapes) {
      EXPECT_EQ(c.h.platform.pointer_shapes[0].width, 0);
    }
    EXPECT_EQ(c.h.platform.beeps, 1);
  }
}

}  // namespace
}  // namespace kestrel
