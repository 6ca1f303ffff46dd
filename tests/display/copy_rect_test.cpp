// CopyRect on a small canvas: copies within the screen in every direction of
// overlap, after the rectangles before them; sources the screen does not hold
// asked for again instead of drawn; boxes beyond the desktop ignored.
#include <gtest/gtest.h>

#include "input/panning.h"
#include "tests/display/canvas.h"

namespace kestrel {
namespace {

using testing::Canvas;
using testing::Wire;

using Picture = std::vector<std::vector<int>>;

// A Raw rectangle of the whole 24 x 20 desktop, no two neighbours alike.
Wire& pattern(Wire& w) {
  // Each value is 17 times a colour from 0 to 15. The colour steps by 1 along a row and by 3 down
  // a column, so a box moved by 2 either way never matches what it covers: 2 across and 2 down
  // changes the colour by 8.
  std::vector<std::vector<std::uint8_t>> rows(20, std::vector<std::uint8_t>(24));
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 24; ++x)
      rows[y][x] = static_cast<std::uint8_t>(17 * ((x + 3 * y) % 16));
  }
  return testing::raw_rectangle(w, 0, 0, rows);
}

// Type 3 with a zero incremental flag asks for the whole box, not just its changes.
Bytes request(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h) {
  return Wire{}.u8(3).u8(0).u16(x).u16(y).u16(w).u16(h);
}

TEST(CopyRect, OverlappingCopiesInEveryDirectionComeAfterTheRectanglesBeforeThem) {
  // Nine moves, the one in place included. Moved by 2, the 7 x 5 box still overlaps its source by
  // at least 5 x 3, so a copy in the wrong order would read pixels it had already overwritten.
  for (int dy = -2; dy <= 2; dy += 2) {
    for (int dx = -2; dx <= 2; dx += 2) {
      Canvas c;
      Wire w = testing::update(2);
      pattern(w);
      // A 7 x 5 box at 8,7 drawn again 2 pixels away (or in place).
      testing::rect(w, static_cast<std::uint16_t>(8 + dx), static_cast<std::uint16_t>(7 + dy), 7, 5,
                    1)
          .u16(8)
          .u16(7);
      ASSERT_EQ(c.play(w), std::nullopt);
      Canvas reference;
      Wire r = testing::update(1);
      ASSERT_EQ(reference.play(pattern(r)), std::nullopt);
      Picture expected = reference.picture(24, 20);
      // Reading from an untouched snapshot keeps the expectation free of smearing: with dx 2,
      // column 10 is written at x 0 and is the source at x 2.
      const Picture before = expected;
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x)
          expected[7 + dy + y][8 + dx + x] = before[7 + y][8 + x];
      }
      EXPECT_EQ(c.picture(24, 20), expected) << "dx " << dx << " dy " << dy;
      EXPECT_EQ(c.h.p.display.encoding_name, "CopyRect");
      EXPECT_EQ(c.h.driver.writes.size(), 0u) << "nothing is asked for";
    }
  }
}

TEST(CopyRect, ASourceTheScreenDoesNotHoldAsksForTheDestinationAgain) {
  struct Case {
    const char* what;
    std::int32_t width, height;
    std::int16_t status;
    bool panned;
    std::uint16_t source_x, source_y;
  };
  // Each source lies within the desktop but off the screen: columns 650 to 655 of 640, rows 470 to
  // 472 where 16 status rows leave 464, and columns 10 to 15 of a view that starts at 100.
  const Case cases[] = {
      {"beyond the 640 columns", 700, 20, 0, false, 650, 0},
      {"beneath the view, where the status line pushed it", 24, 480, 16, false, 0, 470},
      {"left of a panned view", 1000, 600, 0, true, 10, 0},
  };
  for (const Case& k : cases) {
    Canvas c(k.width, k.height, k.status);
    SessionState& s = c.h.p.session;
    s.panning = k.panned;
    if (k.panned) s.view_x = 100;
    // The destination must be visible, so that only the source is at fault: 120 is screen column
    // 20 of the panned view.
    const std::uint16_t x = k.panned ? 120 : 4;
    Wire w = testing::update(1);
    testing::rect(w, x, 2, 6, 3, 1).u16(k.source_x).u16(k.source_y);
    ASSERT_EQ(c.play(w), std::nullopt) << k.what;
    EXPECT_EQ(c.h.driver.sent, request(x, 2, 6, 3)) << k.what;
    EXPECT_EQ(c.h.platform.screen.pixel(x - s.view_x, k.status + 2), 0) << k.what;

    // Until the server draws it anew, a copy from the box asked for is
    // refused in turn; once drawn, copies from it are made.
    c.h.driver.sent.clear();
    Wire chained = testing::update(1);
    // The 2 x 2 source at x + 1, 3 lies wholly inside the 6 x 3 box still awaited.
    testing::rect(chained, x, 10, 2, 2, 1).u16(x + 1).u16(3);
    ASSERT_EQ(c.play(chained), std::nullopt) << k.what;
    EXPECT_EQ(c.h.driver.sent, request(x, 10, 2, 2)) << k.what;
    c.h.driver.sent.clear();
    Wire redrawn = testing::update(2);
    testing::raw_rectangle(redrawn, x, 2,
                           {std::vector<std::uint8_t>(6, 255), std::vector<std::uint8_t>(6, 255),
                            std::vector<std::uint8_t>(6, 255)});
    testing::rect(redrawn, x, 10, 2, 2, 1).u16(x + 1).u16(3);
    ASSERT_EQ(c.play(redrawn), std::nullopt) << k.what;
    EXPECT_EQ(c.h.driver.sent, "") << k.what;
    // The far corner of the copied 2 x 2 box; 255 shows as colour 15.
    EXPECT_EQ(c.h.platform.screen.pixel(x - s.view_x + 1, k.status + 11), 15) << k.what;
  }
}

TEST(CopyRect, AfterAPanTheOldPicturesPixelsAreNotCopied) {
  Canvas c(1000, 600);
  c.h.p.session.panning = true;
  Wire w = testing::update(1);
  ASSERT_EQ(c.play(pattern(w)), std::nullopt);
  // Desktop column 160 now falls on screen column 0, where the pattern was drawn. The source is
  // inside the view, so a check of bounds alone would let the stale pixels be copied.
  ASSERT_TRUE(move_view_to(c.h.p, 160, 0));
  c.h.driver.sent.clear();
  Wire copy = testing::update(1);
  testing::rect(copy, 170, 0, 4, 4, 1).u16(160).u16(0);
  ASSERT_EQ(c.play(copy), std::nullopt);
  EXPECT_EQ(c.h.driver.sent, request(170, 0, 4, 4));
}

TEST(CopyRect, BoxesBeyondTheDesktopAreIgnoredAndTheStreamGoesOn) {
  struct Case {
    const char* what;
    std::uint16_t x, y, width, height, source_x, source_y;
  };
  // On the 24 x 20 desktop 21 + 4 passes 24 and 17 + 4 passes 20. The corner at 65535 plus 1 would
  // wrap to 0 in 16 bits and seem to fit.
  const Case cases[] = {
      {"source beyond the right edge", 0, 0, 4, 4, 21, 0},
      {"source beyond the bottom", 0, 0, 4, 4, 0, 17},
      {"destination beyond the right edge", 22, 0, 4, 4, 0, 0},
      {"65535 x 65535", 0, 0, 65535, 65535, 0, 0},
      {"corner at 65535", 65535, 65535, 1, 1, 0, 0},
  };
  for (const Case& k : cases) {
    Canvas c;
    Wire w = testing::update(3);
    pattern(w);
    // The four source bytes must be read even when the copy is ignored, or the next rectangle's
    // header would be misread.
    testing::rect(w, k.x, k.y, k.width, k.height, 1).u16(k.source_x).u16(k.source_y);
    testing::rect(w, 23, 19, 1, 1, 0).u8(0);  // Raw, after it
    ASSERT_EQ(c.play(w), std::nullopt) << k.what;
    Canvas reference;
    Wire r = testing::update(2);
    pattern(r);
    testing::rect(r, 23, 19, 1, 1, 0).u8(0);
    ASSERT_EQ(reference.play(r), std::nullopt);
    EXPECT_EQ(c.picture(24, 20), reference.picture(24, 20)) << k.what;
    // Unlike a source that is merely off the screen, a box beyond the desktop leads to no request.
    EXPECT_EQ(c.h.driver.sent, "") << k.what;
  }
}

}  // namespace
}  // namespace kestrel
