// The pseudo-rectangles on a small canvas: a desktop that changes size, an
// update that ends early, and the whole encoding number under "/ENCODINGS".
#include <gtest/gtest.h>

#include "input/panning.h"
#include "tests/display/canvas.h"

namespace kestrel {
namespace {

using testing::Canvas;
using testing::Wire;

constexpr std::uint32_t desktop_size = 0xFFFFFF21;           // -223
constexpr std::uint32_t last_rect = 0xFFFFFF20;              // -224
constexpr std::uint32_t extended_desktop_size = 0xFFFFFECC;  // -308

Bytes request(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h) {
  return Wire{}.u8(3).u8(0).u16(x).u16(y).u16(w).u16(h);
}

// ExtendedDesktopSize with `screens` screens, the first the whole desktop.
Wire& extended(Wire& w, std::uint16_t reason, std::uint16_t status, std::uint16_t width,
               std::uint16_t height, std::uint8_t screens = 1) {
  testing::rect(w, reason, status, width, height, extended_desktop_size).u8(screens).fill(3, 0);
  for (std::uint32_t i = 0; i < screens; ++i)
    w.u32(i).u16(0).u16(0).u16(width).u16(height).u32(0);
  return w;
}

TEST(DesktopSize, TheViewerGoesOnAtTheNewSizeWithTheScreenBeyondItBlack) {
  for (const bool is_extended : {false, true}) {
    Canvas c(800, 600, 16);
    c.h.platform.screen.fill_box(0, 0, 639, 479, 7);
    Wire w = testing::update(2);
    if (is_extended) {
      extended(w, 0, 0, 320, 200);
    } else {
      testing::rect(w, 0, 0, 320, 200, desktop_size);
    }
    testing::rect(w, 0, 0, 1, 1, 0).u8(255);  // the picture goes on
    ASSERT_EQ(c.play(w), std::nullopt);
    const SessionState& s = c.h.p.session;
    EXPECT_EQ(s.framebuffer_width, 320);
    EXPECT_EQ(s.framebuffer_height, 200);
    EXPECT_EQ(s.viewport_width, 320);
    EXPECT_EQ(s.viewport_height, 200);
    EXPECT_EQ(c.h.driver.sent, request(0, 0, 320, 200));
    const ScreenModel& screen = c.h.platform.screen;
    EXPECT_EQ(screen.pixel(0, 16), 15);
    EXPECT_EQ(screen.pixel(319, 16 + 199), 7) << "inside: the old picture until the new comes";
    EXPECT_EQ(screen.pixel(320, 16), 0);
    EXPECT_EQ(screen.pixel(0, 16 + 200), 0);
    EXPECT_EQ(screen.pixel(639, 479), 0);
    EXPECT_EQ(screen.pixel(0, 0), 7) << "the status line's row is the status line's";
    // The status line of the next rectangle: its viewport, and no line for
    // the pseudo-rectangle itself.
    EXPECT_NE(c.h.platform.console.find("Encoding: Raw (320x200 viewport)"), Bytes::npos);
    EXPECT_EQ(c.h.platform.console.find("0x0-319x199"), Bytes::npos);
  }
}

TEST(DesktopSize, TheSameSizeAgainOrARefusedRequestChangesNothing) {
  Wire same = testing::update(1);
  testing::rect(same, 0, 0, 800, 600, desktop_size);
  Wire same_extended = testing::update(1);
  extended(same_extended, 0, 0, 800, 600);
  Wire refused = testing::update(1);
  extended(refused, 1, 3, 1024, 768);  // reason 1 (this client asked), status 3
  const Bytes cases[] = {same, same_extended, refused};
  for (const Bytes& update : cases) {
    Canvas c(800, 600);
    ASSERT_EQ(c.play(update + "\x02"), std::nullopt);
    EXPECT_EQ(c.h.p.session.framebuffer_width, 800);
    EXPECT_EQ(c.h.p.session.viewport_height, 480);
    EXPECT_EQ(c.h.driver.sent, "");
    EXPECT_EQ(c.h.platform.beeps, 1) << "the Bell after it is read";
  }
}

TEST(DesktopSize, TwoHundredFiftyFiveScreensAreReadAsTheyArrive) {
  Canvas c(800, 600);
  Wire w = testing::update(1);
  extended(w, 2, 0, 1024, 768, 255);
  ASSERT_EQ(c.play(Bytes(w) + "\x02"), std::nullopt);
  EXPECT_EQ(c.h.p.session.framebuffer_width, 1024);
  EXPECT_EQ(c.h.platform.beeps, 1);
}

TEST(DesktopSize, APannedViewIsKeptInsideAndPansToTheNewEdges) {
  Canvas c(1024, 768);
  c.h.p.session.panning = true;
  ASSERT_TRUE(move_view_to(c.h.p, 384, 288));
  c.h.driver.sent.clear();
  Wire w = testing::update(1);
  testing::rect(w, 0, 0, 700, 500, desktop_size);
  ASSERT_EQ(c.play(w), std::nullopt);
  EXPECT_EQ(c.h.p.session.view_x, 60);
  EXPECT_EQ(c.h.p.session.view_y, 20);
  EXPECT_EQ(c.h.driver.sent, request(60, 20, 640, 480));
  ASSERT_TRUE(move_view_to(c.h.p, 0, 0));
  EXPECT_FALSE(move_view_to(c.h.p, -5, -5));
  ASSERT_TRUE(move_view_to(c.h.p, 9999, 9999));
  EXPECT_EQ(c.h.p.session.view_x, 60);
  EXPECT_EQ(c.h.p.session.view_y, 20);
}

TEST(LastRect, EndsTheUpdateWhateverItsCountSaid) {
  Canvas c;
  Wire w = testing::update(65535);
  testing::rect(w, 0, 0, 1, 1, 0).u8(255);
  testing::rect(w, 0, 0, 0, 0, last_rect);
  ASSERT_EQ(c.play(Bytes(w) + "\x02"), std::nullopt);
  EXPECT_EQ(c.h.platform.screen.pixel(0, 0), 15);
  EXPECT_EQ(c.h.platform.beeps, 1);
}

TEST(WholeEncodingNumbers, AnEncodingOnlyItsLowByteMatchesEndsTheSession) {
  // 32768 and 2^31 draw as Raw without the switch; with it they are unknown.
  for (const std::uint32_t number : {32768u, 0x80000000u, 0xFFFFFF05u}) {
    Canvas c;
    Wire w = testing::update(1);
    testing::rect(w, 0, 0, 1, 1, number).u8(255);
    ASSERT_EQ(c.play(w), 1);  // an encoding the viewer cannot read is a failed session
    EXPECT_EQ(c.h.platform.lines().back(), "Unknown rectangle encoding " +
                                               std::to_string(static_cast<std::int32_t>(number)) +
                                               ". Exiting to DOS.");
  }
}

TEST(WholeEncodingNumbers, WithoutTheSwitchNoNewEncodingIsDrawn) {
  for (const std::uint32_t number : {1u, 5u, desktop_size, last_rect}) {
    Canvas c;
    c.h.p.display.whole_encoding_numbers = false;
    Wire w = testing::update(1);
    testing::rect(w, 0, 0, 1, 1, number);
    ASSERT_EQ(c.play(w), 1) << number;  // ends as unknown
  }
}

}  // namespace
}  // namespace kestrel
