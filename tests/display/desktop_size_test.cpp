// The pseudo-rectangles on a small canvas: a desktop that changes size, an
// update that ends early, and the whole encoding number under "/ENCODINGS".
#include <gtest/gtest.h>

#include "display/picture_coverage.h"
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

// A new size before the first picture is whole: the picture awaited is one
// of the new desktop, so what was drawn of the old counts for nothing and
// the whole new view must come. Once the first picture was whole, it was.
TEST(DesktopSize, BeforeTheFirstPictureIsWholeTheNewViewIsTheOneToFill) {
  struct Case {
    const char* what;
    std::uint16_t from_width, from_height, to_width, to_height;
  };
  const Case cases[] = {
      {"larger", 4, 2, 8, 4},
      {"smaller", 8, 4, 4, 2},
  };
  // Raw rectangles of pixel 255 covering the width x height desktop at 0,0
  // but for its last pixel, and that pixel.
  const auto all_but_the_last = [](std::uint16_t width, std::uint16_t height) {
    Wire w = testing::update(2);
    testing::rect(w, 0, 0, width, static_cast<std::uint16_t>(height - 1), 0)
        .fill(static_cast<std::size_t>(width) * (height - 1), 255);
    testing::rect(w, 0, static_cast<std::uint16_t>(height - 1),
                  static_cast<std::uint16_t>(width - 1), 1, 0)
        .fill(width - 1u, 255);
    return w;
  };
  const auto the_last = [](std::uint16_t width, std::uint16_t height) {
    Wire w = testing::update(1);
    testing::rect(w, static_cast<std::uint16_t>(width - 1), static_cast<std::uint16_t>(height - 1),
                  1, 1, 0)
        .u8(255);
    return w;
  };
  for (const Case& k : cases) {
    for (const bool is_extended : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + (is_extended ? ", extended" : ""));
      Canvas c(k.from_width, k.from_height);
      watch_picture(c.h.p);
      Wire resize = testing::update(1);
      if (is_extended) {
        extended(resize, 0, 0, k.to_width, k.to_height);
      } else {
        testing::rect(resize, 0, 0, k.to_width, k.to_height, desktop_size);
      }
      // All the old desktop but its last pixel, the new size, and then the
      // pixel that would have made the old one whole.
      ASSERT_EQ(c.play(Bytes(all_but_the_last(k.from_width, k.from_height)) + Bytes(resize) +
                       Bytes(the_last(k.from_width, k.from_height))),
                std::nullopt);
      const PictureCoverage& coverage = c.h.p.display.coverage;
      EXPECT_FALSE(coverage.complete) << "the old desktop's rectangles made the new one whole";
      EXPECT_EQ(coverage.width, k.to_width);
      EXPECT_EQ(coverage.height, k.to_height);
      ASSERT_EQ(c.play(all_but_the_last(k.to_width, k.to_height)), std::nullopt);
      EXPECT_FALSE(coverage.complete);
      ASSERT_EQ(c.play(the_last(k.to_width, k.to_height)), std::nullopt);
      EXPECT_TRUE(coverage.complete);
      // A size after that leaves the first picture as it was.
      ASSERT_EQ(c.play(resize), std::nullopt);
      Wire again = testing::update(1);
      testing::rect(again, 0, 0, 16, 16, desktop_size);
      ASSERT_EQ(c.play(again), std::nullopt);
      EXPECT_TRUE(coverage.complete);
      EXPECT_EQ(coverage.width, k.to_width);
    }
  }
}

// "/RESIZE": an ExtendedDesktopSize rectangle with screens of the given ids
// and flags, each the whole desktop.
Wire layout(std::uint16_t reason, std::uint16_t status, std::uint16_t width, std::uint16_t height,
            std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> screens) {
  Wire w = testing::update(1);
  testing::rect(w, reason, status, width, height, extended_desktop_size)
      .u8(static_cast<std::uint8_t>(screens.size()))
      .fill(3, 0);
  for (const auto& [id, flags] : screens)
    w.u32(id).u16(0).u16(0).u16(width).u16(height).u32(flags);
  return w;
}

Bytes set_desktop_size(std::uint16_t width, std::uint16_t height, std::uint32_t id,
                       std::uint32_t flags) {
  return Wire{}
      .u8(251)  // SetDesktopSize
      .u8(0)    // padding
      .u16(width)
      .u16(height)
      .u8(1)  // one screen
      .u8(0)  // padding
      .u32(id)
      .u16(0)  // x
      .u16(0)  // y
      .u16(width)
      .u16(height)
      .u32(flags);
}

TEST(Resize, TheFirstLayoutAsksOnceForTheScreensSizeAsTheFirstScreen) {
  struct Case {
    std::int16_t status_line;
    std::uint16_t asked_height;
  };
  for (const Case c : {Case{0, 480}, Case{16, 464}}) {
    Canvas canvas(1024, 768, c.status_line);
    canvas.h.p.display.fit_desktop = true;
    // A DesktopSize first is no layout; then the server's own layouts, of
    // two screens, and a resize by another client: one request only.
    Wire first = testing::update(1);
    testing::rect(first, 0, 0, 1024, 768, desktop_size);
    ASSERT_EQ(canvas.play(first), std::nullopt);
    EXPECT_EQ(canvas.h.driver.sent, "");
    ASSERT_EQ(canvas.play(layout(0, 0, 1024, 768, {{0x12345678, 0x9}, {7, 0}})), std::nullopt);
    EXPECT_EQ(canvas.h.driver.sent, set_desktop_size(640, c.asked_height, 0x12345678, 0x9));
    canvas.h.driver.sent.clear();
    ASSERT_EQ(canvas.play(layout(0, 0, 1024, 768, {{1, 0}})), std::nullopt);
    ASSERT_EQ(canvas.play(layout(2, 0, 1024, 768, {{1, 0}})), std::nullopt);
    EXPECT_EQ(canvas.h.driver.sent, "") << "asked once only";
  }
}

TEST(Resize, ARequestTheDriverHadNoRoomForIsMadeAtTheNextLayout) {
  Canvas c(1024, 768);
  c.h.p.display.fit_desktop = true;
  c.h.driver.room = 0;
  ASSERT_EQ(c.play(layout(0, 0, 1024, 768, {{5, 0}})), std::nullopt);
  EXPECT_EQ(c.h.driver.sent, "");
  c.h.driver.room.reset();
  ASSERT_EQ(c.play(layout(0, 0, 1024, 768, {{6, 0}})), std::nullopt);
  EXPECT_EQ(c.h.driver.sent, set_desktop_size(640, 480, 6, 0));
}

TEST(Resize, ALayoutOfNoScreensAsksWithIdAndFlagsZero) {
  Canvas c(1024, 768);
  c.h.p.display.fit_desktop = true;
  ASSERT_EQ(c.play(layout(0, 0, 1024, 768, {})), std::nullopt);
  EXPECT_EQ(c.h.driver.sent, set_desktop_size(640, 480, 0, 0));
}

TEST(Resize, TheAnswerIsShownInWordsAndARefusalLeavesTheDesktopAsItIs) {
  struct Case {
    std::uint16_t status;
    const char* words;
  };
  const Case cases[] = {
      {0, "desktop resized"},         {1, "not allowed"}, {2, "refused: out of resources"},
      {3, "refused: invalid layout"}, {4, "forwarded"},   {300, "refused, status 300"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.words);
    Canvas c(1024, 768, 16);
    c.h.p.session.panning = true;
    c.h.p.display.fit_desktop = true;
    ASSERT_EQ(c.play(layout(0, 0, 1024, 768, {{5, 0}})), std::nullopt);
    ASSERT_TRUE(move_view_to(c.h.p, 384, 288));
    c.h.driver.sent.clear();
    const bool resized = k.status == 0;
    const std::uint16_t width = resized ? 640 : 1024;
    const std::uint16_t height = resized ? 464 : 768;
    ASSERT_EQ(c.play(layout(1, k.status, width, height, {{5, 0}})), std::nullopt);
    Bytes line = "Resize to 640x464: " + Bytes(k.words);
    line.resize(80, ' ');
    EXPECT_NE(c.h.platform.console.find(line), Bytes::npos) << c.h.platform.console;
    const SessionState& s = c.h.p.session;
    EXPECT_EQ(s.framebuffer_width, width);
    EXPECT_EQ(s.framebuffer_height, height);
    // Resized, the whole new desktop is asked for; refused, nothing, and the
    // view stays where it was panned to.
    EXPECT_EQ(c.h.driver.sent, resized ? request(0, 0, 640, 464) : "");
    EXPECT_EQ(s.view_x, resized ? 0 : 384);
    EXPECT_EQ(s.view_y, resized ? 0 : 288);
  }
}

TEST(Resize, AnAnswerIsShownOnlyUnderTheStatusLineAndOnlyToARequestMade) {
  for (const bool asked : {false, true}) {
    Canvas c(1024, 768, asked ? 0 : 16);
    c.h.p.display.fit_desktop = asked;
    ASSERT_EQ(c.play(layout(0, 0, 1024, 768, {{5, 0}})), std::nullopt);
    ASSERT_EQ(c.play(layout(1, 3, 1024, 768, {{5, 0}})), std::nullopt);
    EXPECT_EQ(c.h.platform.console.find("Resize to"), Bytes::npos);
    EXPECT_EQ(c.h.p.session.framebuffer_width, 1024);
  }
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
  for (const std::uint32_t number : {1u, 5u, desktop_size, last_rect, 0xFFFFFF11u}) {
    Canvas c;
    c.h.p.display.whole_encoding_numbers = false;
    Wire w = testing::update(1);
    testing::rect(w, 0, 0, 1, 1, number);
    ASSERT_EQ(c.play(w), 1) << number;  // ends as unknown
  }
}

}  // namespace
}  // namespace kestrel
