// The first complete picture: which rectangles make the view whole, on a
// small view, in desktop coordinates from the view's origin.
#include "display/picture_coverage.h"

#include <gtest/gtest.h>

#include <vector>

#include "program/program.h"
#include "tests/fakes/fake_platform.h"

namespace kestrel {
namespace {

// A box in desktop coordinates, as rectangle_drawn takes it: corner, width and height.
struct Rect {
  std::int64_t x, y, w, h;
};

struct Case {
  const char* what;
  std::int32_t view_x, view_y;  // the view's origin; the view is 4 x 3
  std::vector<Rect> rects;
  bool complete;
};

class PictureCoverageCases : public ::testing::TestWithParam<Case> {};

TEST_P(PictureCoverageCases, IsCompleteOnlyOnceEveryPixelOfTheViewIsDrawn) {
  const Case& c = GetParam();
  testing::FakePlatform platform;
  Program p(platform);
  p.session.viewport_width = 4;
  p.session.viewport_height = 3;
  p.session.view_x = c.view_x;
  p.session.view_y = c.view_y;
  // The hook's lambda captures nothing and can reach the counter only because it is static. A
  // static keeps its value between cases, hence the reset.
  static int told;
  told = 0;
  p.hooks.picture_complete = [](Program&) { ++told; };
  // Must come before the rectangles: what is drawn before watching starts is not counted.
  watch_picture(p);
  for (const Rect& r : c.rects)
    rectangle_drawn(p, r.x, r.y, r.w, r.h);
  EXPECT_EQ(p.display.coverage.complete, c.complete) << c.what;
  EXPECT_EQ(told, c.complete ? 1 : 0) << c.what;
  // Told once only, whatever comes after.
  rectangle_drawn(p, c.view_x, c.view_y, 4, 3);
  // The full view drawn last completes the cases that were still open, and must not tell the
  // finished ones a second time.
  EXPECT_EQ(told, 1) << c.what;
}

// The view has 12 pixels, and each must be covered; adding up areas is not enough. The same 2 x 3
// box twice adds up to 12 but covers only 6, while the overlapping halves add up to 18 and do
// cover all. One pixel short covers 8 + 3 = 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureCoverageCases,
    ::testing::Values(Case{"one rectangle, the view", 0, 0, {{0, 0, 4, 3}}, true},
                      Case{"one larger than the desktop view", 0, 0, {{0, 0, 1000, 1000}}, true},
                      Case{"three rows", 0, 0, {{0, 0, 4, 1}, {0, 1, 4, 1}, {0, 2, 4, 1}}, true},
                      Case{"overlapping halves", 0, 0, {{0, 0, 3, 3}, {1, 0, 3, 3}}, true},
                      Case{"one pixel short", 0, 0, {{0, 0, 4, 2}, {0, 2, 3, 1}}, false},
                      Case{"the same box twice", 0, 0, {{0, 0, 2, 3}, {0, 0, 2, 3}}, false},
                      Case{"outside the view", 0, 0, {{4, 0, 10, 10}, {0, 3, 10, 10}}, false},
                      Case{"empty boxes", 0, 0, {{0, 0, 0, 3}, {0, 0, 4, 0}}, false},
                      Case{"a panned view: its own pixels", 8, 6, {{8, 6, 4, 3}}, true},
                      Case{"a panned view: the desktop's corner", 8, 6, {{0, 0, 8, 6}}, false}));

TEST(PictureCoverage, RectanglesBeforeTheFirstRequestDoNotCount) {
  testing::FakePlatform platform;
  Program p(platform);
  p.session.viewport_width = 4;
  p.session.viewport_height = 3;
  // Covers the whole view, but before watch_picture. If it were remembered, the 4 x 2 box below,
  // which leaves the third row open, would wrongly find the picture complete.
  rectangle_drawn(p, 0, 0, 4, 3);
  EXPECT_FALSE(p.display.coverage.complete);
  watch_picture(p);
  rectangle_drawn(p, 0, 0, 4, 2);
  EXPECT_FALSE(p.display.coverage.complete);
}

}  // namespace
}  // namespace kestrel
