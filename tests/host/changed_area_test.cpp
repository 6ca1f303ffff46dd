/*
 * Checks how drawn rectangles are gathered into a short list of boxes that covers them. The first
 * tests add a few rectangles and compare the exact list, for joining, keeping apart and clipping
 * to the screen. The last one draws at random and checks only two rules: every drawn pixel is
 * covered, and the number of boxes stays within its bound.
 */
#include "host/changed_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace kestrel::host {
namespace {

constexpr int width = 64;
constexpr int height = 48;

// Copies the boxes into a vector so that == can compare them; their order counts too.
std::vector<ScreenBox> boxes_of(const ChangedArea& a) {
  return {a.boxes().begin(), a.boxes().end()};
}

TEST(ChangedArea, RowsOfOneRectangleAreOneBox) {
  ChangedArea a(width, height);
  for (int y = 10; y < 20; ++y)
    a.add(5, y, 24, y);
  // Edges are inclusive: the last row added is 19, and 19 is the bottom.
  EXPECT_EQ(boxes_of(a), (std::vector<ScreenBox>{{5, 10, 24, 19}}));
}

TEST(ChangedArea, PointsAlongARowAreOneBox) {
  ChangedArea a(width, height);
  for (int x = 3; x < 40; ++x)
    a.add(x, 7, x, 7);
  EXPECT_EQ(boxes_of(a), (std::vector<ScreenBox>{{3, 7, 39, 7}}));
}

TEST(ChangedArea, BoxesFarApartStayApart) {
  ChangedArea a(width, height);
  a.add(0, 0, 3, 3);      // a corner
  a.add(50, 40, 55, 44);  // a clock across the screen
  a.add(1, 1, 2, 2);      // inside the first
  EXPECT_EQ(boxes_of(a), (std::vector<ScreenBox>{{0, 0, 3, 3}, {50, 40, 55, 44}}));
}

TEST(ChangedArea, OnlyWhatLiesOnTheScreenCounts) {
  ChangedArea a(width, height);
  a.add(-10, -10, -1, 5);
  a.add(width, 0, width + 20, 5);
  EXPECT_TRUE(a.empty());
  a.add(-10, 40, 10, 100);
  // Clipped on two sides: left goes from -10 to 0, bottom from 100 to 47.
  EXPECT_EQ(boxes_of(a), (std::vector<ScreenBox>{{0, 40, 10, height - 1}}));
  a.add_all();
  EXPECT_EQ(boxes_of(a), (std::vector<ScreenBox>{{0, 0, width - 1, height - 1}}));
  a.clear();
  EXPECT_TRUE(a.empty());
}

TEST(ChangedArea, AJoinedBoxTakesInTheBoxesItNowCovers) {
  ChangedArea a(width, height);
  a.add(10, 0, 12, 2);
  a.add(30, 0, 32, 2);
  a.add(0, 0, 40, 2);  // a row over both
  EXPECT_EQ(boxes_of(a), (std::vector<ScreenBox>{{0, 0, 40, 2}}));
}

// Whatever is drawn, every pixel drawn is in a box, and there are never more
// boxes than the bound.
TEST(ChangedArea, CoversEveryPixelDrawnWithinItsBound) {
  // The fixed seed gives the same rectangles on each run, so a failing round can be repeated.
  std::mt19937 random(28);
  for (int round = 0; round < 200; ++round) {
    ChangedArea a(width, height);
    std::vector<bool> drawn(width * height);
    const int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      // Gives -5 to 68 on a screen 64 wide, so some rectangles cross an edge or miss the screen.
      const int x0 = static_cast<int>(random() % (width + 10)) - 5;
      const int y0 = static_cast<int>(random() % (height + 10)) - 5;
      const int x1 = x0 + static_cast<int>(random() % 20);
      const int y1 = y0 + static_cast<int>(random() % 12);
      a.add(x0, y0, x1, y1);
      for (int y = std::max(y0, 0); y <= std::min(y1, height - 1); ++y)
        for (int x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x)
          drawn[static_cast<std::size_t>(y * width + x)] = true;
      // Checked after every add, since the bound must hold at each step.
      ASSERT_LE(a.boxes().size(), ChangedArea::max_boxes);
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Undrawn pixels are skipped: a box may cover more than was drawn.
        if (!drawn[static_cast<std::size_t>(y * width + x)]) continue;
        bool covered = false;
        for (const ScreenBox& b : a.boxes())
          covered |= b.left <= x && x <= b.right && b.top <= y && y <= b.bottom;
        ASSERT_TRUE(covered) << "round " << round << ": pixel " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace kestrel::host
