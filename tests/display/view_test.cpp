// A panned view over a desktop larger than the screen: rectangles drawn at
// their position less the view's origin, clipped to the view, and moves of the
// view with the requests they send.
#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "display/server_messages.h"
#include "display/status_line.h"
#include "input/panning.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;
using testing::Wire;

constexpr int screen_width = 640;
constexpr int screen_height = 480;
using Screen = std::array<std::uint8_t, screen_width * screen_height>;

struct Rect {
  int x, y, w, h;
};

// The value of the rectangle's pixel at (c, r): small and distinct, so a pixel
// drawn from the wrong place shows.
std::uint8_t value_at(int c, int r) {
  return static_cast<std::uint8_t>(1 + (c + 3 * r) % 15);
}

// The picture a panned view must show, written apart from the program: every
// pixel of the rectangle moved by the origin, kept when it lands in the view.
Screen expected_screen(const Rect& rect, int view_x, int view_y, int top, int view_height) {
  Screen s{};
  for (int r = 0; r < rect.h; ++r) {
    for (int c = 0; c < rect.w; ++c) {
      const int sx = rect.x + c - view_x;
      const int sy = rect.y + r - view_y;
      if (sx < 0 || sx >= screen_width || sy < 0 || sy >= view_height) continue;
      s[static_cast<std::size_t>((top + sy) * screen_width + sx)] = value_at(c, r);
    }
  }
  return s;
}

Bytes raw_update(const Rect& rect) {
  Wire w = testing::update(1);
  testing::rect(w, rect.x, rect.y, rect.w, rect.h, 0);
  for (int r = 0; r < rect.h; ++r) {
    for (int c = 0; c < rect.w; ++c)
      w.u8(static_cast<std::uint8_t>(value_at(c, r) * 17));  // drawn as value_at
  }
  return w;
}

// The same picture in RRE: one background box of colour 0 covered by one
// 1 x 1 subrectangle a pixel.
Bytes rre_update(const Rect& rect) {
  Wire w = testing::update(1);
  testing::rect(w, rect.x, rect.y, rect.w, rect.h, 2);
  w.u32(static_cast<std::uint32_t>(rect.w * rect.h)).u8(0);
  for (int r = 0; r < rect.h; ++r) {
    for (int c = 0; c < rect.w; ++c)
      w.u8(value_at(c, r)).u16(c).u16(r).u16(1).u16(1);
  }
  return w;
}

// Draws the update with the view at 100,50, then a 1 x 1 marker at desktop
// 110,60 (which proves that the update's bytes were all consumed), and
// returns the screen and the status line's height.
std::pair<Screen, int> drawn_in_view(BytesView tail, BytesView update) {
  Harness h;
  h.platform.tail = Bytes(tail);
  h.run_handshake(1280, 1024);
  EXPECT_TRUE(h.p.session.panning) << tail;
  h.p.session.view_x = 100;
  h.p.session.view_y = 50;
  for (const Bytes& bytes : {Bytes(update), raw_update({110, 60, 1, 1})}) {
    h.driver.serve(bytes);
    EXPECT_EQ(h.passes_until_idle(), std::nullopt);
  }
  return {h.platform.screen.pixels(), h.p.session.status_line_height};
}

struct PannedView : ::testing::TestWithParam<bool> {};

TEST_P(PannedView, RectanglesAreMovedByTheOriginAndClippedToTheView) {
  const bool rre = GetParam();
  struct Case {
    const char* name;
    Rect rect;
  };
  // The view stands at 100,50 and shows 640 x 480 (464 under "/INFO").
  const Case cases[] = {
      {"inside", {200, 100, 7, 3}},
      {"across the left edge", {97, 60, 6, 2}},
      {"across the right edge", {737, 60, 6, 2}},
      {"across the top edge", {300, 48, 3, 4}},
      {"across the bottom edge", {300, 527, 3, 5}},
      {"across every edge", {99, 49, 642, 483}},
      {"wholly left", {0, 60, 100, 3}},
      {"wholly below", {300, 530, 5, 5}},
      {"far outside", {1200, 1000, 20, 20}},
  };
  for (const char* tail : {"/KEYS", "/MOUSE /INFO"}) {
    for (const Case& c : cases) {
      const auto [screen, top] = drawn_in_view(tail, rre ? rre_update(c.rect) : raw_update(c.rect));
      Screen expected = expected_screen(c.rect, 100, 50, top, 480 - top);
      expected[static_cast<std::size_t>((top + 10) * screen_width + 10)] = value_at(0, 0);
      std::size_t differ = 0;
      while (differ < expected.size() && screen[differ] == expected[differ])
        ++differ;
      EXPECT_EQ(differ, expected.size())
          << tail << ": " << c.name << ": first wrong pixel at " << differ % screen_width << ","
          << differ / screen_width << " is " << int{screen[differ % expected.size()]} << ", not "
          << int{expected[differ % expected.size()]};
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RawAndRre, PannedView, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Rre" : "Raw";
                         });

TEST(PannedView, MovesStayWithinTheDesktopAndAskForTheWholeNewView) {
  Harness h;
  h.platform.tail = "/KEYS";
  h.run_handshake(1024, 768);
  struct Move {
    std::int64_t dx, dy;
    int x, y;  // where the view stands after it
    bool moved;
  };
  const Move moves[] = {
      {-pan_step_columns, 0, 0, 0, false},  // at the left edge already
      {0, -pan_step_rows, 0, 0, false},     // at the top edge already
      {pan_step_columns, 0, 160, 0, true},
      {pan_step_columns * 10, 0, 384, 0, true},  // stops at the right edge: 1024 - 640
      {pan_step_columns, 0, 384, 0, false},
      {0, pan_step_rows * 10, 384, 288, true},  // stops at the bottom edge: 768 - 480
      {-5000, -5000, 0, 0, true},
  };
  for (const Move& m : moves) {
    h.driver.sent.clear();
    EXPECT_EQ(move_view_by(h.p, m.dx, m.dy), m.moved) << m.dx << "," << m.dy;
    EXPECT_EQ(h.p.session.view_x, m.x);
    EXPECT_EQ(h.p.session.view_y, m.y);
    const Bytes request = Wire{}.u8(3).u8(0).u16(m.x).u16(m.y).u16(640).u16(480);
    EXPECT_EQ(h.driver.sent, m.moved ? request : Bytes()) << m.dx << "," << m.dy;
  }
  // The main loop's incremental requests follow the view.
  move_view_to(h.p, 200, 100);
  h.driver.sent.clear();
  ASSERT_EQ(h.passes_until_idle(), std::nullopt);
  EXPECT_EQ(h.driver.sent.substr(0, 10),
            Wire{}.u8(3).u8(1).u16(200).u16(100).u16(640).u16(480).bytes);
}

TEST(PannedView, WithoutTheSwitchesTheViewNeverMoves) {
  Harness h;
  h.run_handshake(1024, 768);
  EXPECT_FALSE(h.p.session.panning);
  h.driver.sent.clear();
  EXPECT_FALSE(move_view_by(h.p, pan_step_columns, pan_step_rows));
  EXPECT_EQ(h.p.session.view_x, 0);
  EXPECT_TRUE(h.driver.sent.empty()) << "no request for a view that cannot move";
}

TEST(PannedView, TheStatusLineSaysWhereTheViewStands) {
  Harness h;
  h.platform.tail = "/INFO /KEYS";
  h.run_handshake(1024, 768, "desk");
  h.p.session.view_x = 384;
  h.p.session.view_y = 288;
  h.p.display.encoding_name = "Raw";
  const Bytes text = status_line_text(h.p, RectangleHeader{400, 300, 10, 10, 0, 0});
  EXPECT_EQ(text, (Bytes("desk from 400x300-409x309 - Encoding: Raw (view 384,288 of 1024x768)") +
                   Bytes(80, ' '))
                      .substr(0, 80));
}

}  // namespace
}  // namespace kestrel
