// The screen model's copy of a box: only pixels whose place and new place are
// both on the screen move, taking what their place held before the copy.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/screen_model.h"

namespace kestrel {
namespace {

TEST(ScreenModelCopy, PartsOffTheScreenOnEitherSideAreLeftOut) {
  struct Case {
    const char* name;
    int c1, r1, c2, r2, to_c, to_r;
    int from_c, from_r, to_col, to_row;  // one pixel that moves
  };
  const Case cases[] = {
      {"a source across the right edge", 638, 5, 641, 5, 0, 0, 639, 5, 1, 0},
      {"corners in either order", 641, 6, 638, 5, 10, 10, 639, 6, 11, 11},
      {"a source across the top-left corner", -2, -2, 1, 1, 100, 100, 0, 0, 102, 102},
      {"a destination across the bottom edge", 0, 0, 3, 3, 7, 478, 2, 1, 9, 479},
  };
  for (const Case& c : cases) {
    ScreenModel screen;
    for (int r = 0; r < ScreenModel::height; ++r) {
      for (int col = 0; col < ScreenModel::width; ++col)
        screen.plot_point(col, r, static_cast<std::int16_t>(1 + (col + r) % 15));
    }
    const ScreenModel before = screen;
    screen.copy_box(c.c1, c.r1, c.c2, c.r2, c.to_c, c.to_r);
    EXPECT_EQ(screen.pixel(c.to_col, c.to_row), before.pixel(c.from_c, c.from_r)) << c.name;
    // Every pixel that changed lies where the box landed on the screen.
    int changed = 0;
    for (int r = 0; r < ScreenModel::height; ++r) {
      for (int col = 0; col < ScreenModel::width; ++col) {
        if (screen.pixel(col, r) == before.pixel(col, r)) continue;
        ++changed;
        EXPECT_GE(col, c.to_c) << c.name;
        EXPECT_GE(r, c.to_r) << c.name;
        EXPECT_LE(col, c.to_c + std::abs(c.c2 - c.c1)) << c.name;
        EXPECT_LE(r, c.to_r + std::abs(c.r2 - c.r1)) << c.name;
      }
    }
    EXPECT_GT(changed, 0) << c.name;
  }
  ScreenModel screen;
  screen.fill_box(0, 0, 3, 3, 9);
  const ScreenModel before = screen;
  screen.copy_box(0, 0, 3, 3, 640, 0);   // lands wholly off the screen
  screen.copy_box(-10, 0, -1, 3, 0, 0);  // comes wholly from off the screen
  EXPECT_EQ(screen.pixels(), before.pixels());
}

}  // namespace
}  // namespace kestrel
