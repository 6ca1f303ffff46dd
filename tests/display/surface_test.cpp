// The drawing surface on a small desktop: the pixel mapping of the format,
// and copies within what the screen holds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/pixel_mapping.h"
#include "display/surface.h"
#include "tests/fakes/small_screen.h"

namespace kestrel {
namespace {

using testing::SmallScreen;

// Every divisor gives round(value / divisor) for every value, whether the row
// is mapped in arithmetic or by the table.
TEST(PixelMapping, RowsAreTheValueOverTheDivisorRoundedForAll256Values) {
  bool by_arithmetic = false;
  bool by_table = false;
  for (const float divisor : {17.0f, 16.0f, 5.0f, 2.5f, 17.3f, 1.0f}) {
    SmallScreen screen(256, 1);
    screen.p.session.raw_pixel_divisor = divisor;
    choose_pixel_mapping(screen.p);
    (screen.p.display.mapping.row.multiplier != 0 ? by_arithmetic : by_table) = true;
    std::vector<std::uint8_t> values(256);
    for (int v = 0; v < 256; ++v)
      values[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
    Surface(screen.p).put_row(0, 0, values.data(), values.size());
    for (int v = 0; v < 256; ++v) {
      const long expected = std::min(std::lround(static_cast<float>(v) / divisor), 15L);
      ASSERT_EQ(screen.platform.screen.pixel(v, 0), expected) << divisor << " " << v;
    }
  }
  EXPECT_TRUE(by_arithmetic && by_table) << "both ways are covered";
}

// The pattern drawn, copied by a box of 3 x 3 from 2,2 to every neighbouring
// place (overlapping the source in every direction), against a copy of the
// picture taken before.
TEST(SurfaceCopy, OverlappingBoxesCopyWhateverTheDirection) {
  for (const bool panned : {false, true}) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        SmallScreen screen(8, 8, false, panned ? 1 : 0);
        if (panned) screen.pan(1, 1, 6, 6);
        Surface surface(screen.p);
        for (int y = 0; y < 8; ++y) {
          std::vector<std::uint8_t> row;
          for (int x = 0; x < 8; ++x)
            row.push_back(static_cast<std::uint8_t>(17 * ((x + 3 * y) % 16)));
          surface.put_row(0, y, row.data(), row.size());
        }
        const auto before = screen.rows(8, 8);
        ASSERT_TRUE(surface.copy({2, 2, 3, 3}, 2 + dx, 2 + dy));
        auto expected = before;
        // Desktop x, y is at screen x - origin, y - origin + top.
        const int origin = panned ? 1 : 0;
        const int top = panned ? 1 : 0;
        for (int r = 0; r < 3; ++r) {
          for (int c = 0; c < 3; ++c) {
            expected[static_cast<std::size_t>(2 + dy + r - origin + top)]
                    [static_cast<std::size_t>(2 + dx + c - origin)] =
                        before[static_cast<std::size_t>(2 + r - origin + top)]
                              [static_cast<std::size_t>(2 + c - origin)];
          }
        }
        EXPECT_EQ(screen.rows(8, 8), expected) << panned << " " << dx << "," << dy;
        EXPECT_EQ(screen.platform.copy_calls, 1);
      }
    }
  }
}

TEST(SurfaceCopy, OnlyWhatTheScreenHoldsIsCopiedAndOnlyIntoIt) {
  SmallScreen screen(8, 8);
  screen.pan(2, 2, 4, 4);
  Surface surface(screen.p);
  surface.fill({2, 2, 4, 4}, 5);
  const std::uint8_t top[] = {9 * 17, 6 * 17}, bottom[] = {7 * 17, 8 * 17};
  surface.put_row(3, 3, top, 2);  // screen 1,1
  surface.put_row(3, 4, bottom, 2);
  // A source the view does not hold in full: nothing to copy.
  EXPECT_TRUE(surface.holds({2, 2, 4, 4}));
  EXPECT_FALSE(surface.holds({1, 2, 2, 2}));
  EXPECT_FALSE(surface.holds({5, 5, 2, 1}));
  EXPECT_FALSE(surface.copy({5, 5, 2, 1}, 2, 2));
  EXPECT_EQ(screen.platform.copy_calls, 0);
  // A destination across the view's top-right corner: only its bottom-left
  // pixel lands inside, and takes the source's bottom-left.
  EXPECT_TRUE(surface.copy({3, 3, 2, 2}, 5, 1));
  EXPECT_EQ(screen.rows(6, 5),
            (std::vector<std::string>{"555700", "596500", "578500", "555500", "000000"}));
  // A destination wholly outside it: nothing to draw, and no call.
  EXPECT_TRUE(surface.copy({3, 3, 2, 2}, 6, 6));
  EXPECT_EQ(screen.platform.copy_calls, 1);
}

}  // namespace
}  // namespace kestrel
