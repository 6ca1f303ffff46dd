// Each decoder on a screen of a few pixels, with no handshake: a rectangle's
// bytes in, the pixels out; and the table that picks the decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/decoders.h"
#include "display/server_messages.h"
#include "rfb/messages.h"
#include "session/main_loop.h"
#include "tests/fakes/rfb_fixtures.h"
#include "tests/fakes/small_screen.h"

namespace kestrel {
namespace {

using testing::SmallScreen;
using testing::Wire;
using Rows = std::vector<std::string>;

// How the small desktop is shown.
struct Shown {
  bool true_colour = false;
  int status_line = 0;
  bool panned = false;  // a 2 x 2 view at 1,1
};

struct DecoderCase {
  const char* name;
  Shown shown;
  std::int32_t x, y, width, height;
  Bytes bytes;
  Rows expected;  // the screen's top-left 6 x 4
};

void run(std::int32_t encoding, const DecoderCase& c) {
  SmallScreen screen(4, 4, c.shown.true_colour, c.shown.status_line);
  if (c.shown.panned) screen.pan(1, 1, 2, 2);
  screen.decode(encoding, c.x, c.y, c.width, c.height, c.bytes);
  EXPECT_EQ(screen.rows(6, 4), c.expected) << c.name;
}

// A 4 x 4 picture whose pixel at c, r is drawn in colour c + 4 r.
Bytes numbered_4x4() {
  Wire w;
  for (int v = 0; v < 16; ++v)
    w.u8(static_cast<std::uint8_t>(v * 17));
  return w;
}

TEST(RawDecoder, PixelsLandWhereTheSurfaceShowsThem) {
  const DecoderCase cases[] = {
      {"palette: the value over 17, rounded",
       {},
       0,
       0,
       2,
       2,
       Wire{}.u8(0).u8(51).u8(255).u8(93),
       {"030000", "F50000", "000000", "000000"}},
      {"/COLOR: the nearest of the 16",
       {true},
       1,
       0,
       2,
       2,
       Wire{}.u8(0x07).u8(0xC0).u8(0xFF).u8(0x00),
       {"041000", "0F0000", "000000", "000000"}},
      {"under the status line",
       {false, 1},
       0,
       0,
       2,
       1,
       Wire{}.u8(17).u8(34),
       {"000000", "120000", "000000", "000000"}},
      {"a panned view shows its part, moved by its origin",
       {false, 0, true},
       0,
       0,
       4,
       4,
       numbered_4x4(),
       {"560000", "9A0000", "000000", "000000"}},
      {"unpanned, only the screen clips: past the desktop's edge is drawn",
       {},
       3,
       0,
       2,
       1,
       Wire{}.u8(17).u8(34),
       {"000120", "000000", "000000", "000000"}},
      {"a corner on the viewport's edge is still drawn",
       {},
       4,
       1,
       1,
       1,
       Wire{}.u8(255),
       {"000000", "0000F0", "000000", "000000"}},
      {"a corner past the viewport is consumed unseen",
       {},
       5,
       0,
       1,
       2,
       Wire{}.u8(255).u8(255),
       {"000000", "000000", "000000", "000000"}},
      {"a panned rectangle outside the view is consumed unseen",
       {false, 0, true},
       3,
       3,
       1,
       1,
       Wire{}.u8(255),
       {"000000", "000000", "000000", "000000"}},
  };
  for (const DecoderCase& c : cases)
    run(encoding::raw, c);
}

TEST(RreDecoder, TheBackgroundThenEachBoxFromTheRectanglesCorner) {
  const DecoderCase cases[] = {
      {"boxes; a value above 15 is colour 15",
       {},
       0,
       0,
       4,
       4,
       Wire{}.u32(2).u8(1).u8(2).u16(1).u16(1).u16(2).u16(2).u8(200).u16(3).u16(3).u16(1).u16(1),
       {"111100", "122100", "122100", "111F00"}},
      {"a box of no width covers nothing",
       {},
       1,
       1,
       2,
       2,
       Wire{}.u32(1).u8(0).u8(9).u16(1).u16(0).u16(0).u16(2),
       {"000000", "000000", "000000", "000000"}},
      {"/COLOR: the nearest of the 16",
       {true},
       0,
       0,
       1,
       1,
       Wire{}.u32(0).u8(0x07),
       {"400000", "000000", "000000", "000000"}},
      {"under the status line",
       {false, 1},
       1,
       0,
       2,
       1,
       Wire{}.u32(0).u8(7),
       {"000000", "077000", "000000", "000000"}},
      {"a panned view shows its part, moved by its origin",
       {false, 0, true},
       0,
       0,
       4,
       4,
       Wire{}.u32(1).u8(3).u8(5).u16(0).u16(0).u16(2).u16(2),
       {"530000", "330000", "000000", "000000"}},
  };
  for (const DecoderCase& c : cases)
    run(encoding::rre, c);
}

// The decoder gives the user a turn before each row and none for a
// rectangle it does not draw.
TEST(RawDecoder, TheSessionsRowTurnComesBeforeEveryRowOfADrawnRectangle) {
  struct Case {
    std::int32_t x;
    int turns;
  };
  for (const Case c : {Case{0, 3}, Case{5, 0}}) {
    SmallScreen screen;
    install_session_hooks(screen.p);
    int polls = 0;
    screen.platform.on_poll_key = [&] {
      ++polls;
      return Bytes{};
    };
    screen.decode(encoding::raw, c.x, 0, 2, 3, Bytes(6, '\x11'));
    EXPECT_EQ(polls, c.turns) << c.x;
  }
}

TEST(DecoderTable, OneRowPerEncodingNumber) {
  struct Case {
    std::int32_t number;
    const char* name;  // nullptr: no decoder
  };
  const Case cases[] = {
      {0, "Raw"},
      {1, "CopyRect"},
      {2, "RRE"},
      {5, "Hextile"},
      {6, "Zlib"},
      {16, "ZRLE"},
      {3, nullptr},
      {256, nullptr},
      {-239, "Cursor"},  // a pseudo-encoding with a decoder of its own
      {-240, nullptr},
      {-223, nullptr},
      {-2147483647 - 1, nullptr},
  };
  for (const Case& c : cases) {
    const Decoder* d = find_decoder(c.number);
    if (c.name == nullptr) {
      EXPECT_EQ(d, nullptr) << c.number;
    } else {
      ASSERT_NE(d, nullptr) << c.number;
      EXPECT_EQ(d->name, c.name);
      EXPECT_EQ(d->encoding, c.number);
    }
  }
}

// The encodings beyond Raw and RRE are found only by a session that looks
// encodings up by their whole numbers (the switch that announces them);
// without it their numbers stay unknown.
TEST(DecoderTable, EncodingsBeyondRawAndRreOnlyWithWholeNumbers) {
  for (const bool whole : {false, true}) {
    SmallScreen screen;
    screen.p.display.whole_encoding_numbers = whole;
    for (const std::int32_t number :
         {encoding::copy_rect, encoding::hextile, encoding::zlib, encoding::zrle}) {
      const RectangleHeader header{0, 0, 1, 1, number, static_cast<std::uint8_t>(number)};
      EXPECT_EQ(decoder_for(screen.p, header) != nullptr, whole) << number << " whole " << whole;
    }
    const RectangleHeader raw{0, 0, 1, 1, 0, 0};
    EXPECT_NE(decoder_for(screen.p, raw), nullptr);
  }
}

// As designed only the low byte picks the decoder; with whole numbers on,
// 32768 is an encoding of its own, and unknown.
TEST(DecoderTable, WholeNumbersMakeALowByteOfZeroNoLongerRaw) {
  for (const bool whole : {false, true}) {
    testing::Harness h;
    h.run_handshake();
    h.p.display.whole_encoding_numbers = whole;
    Wire w = testing::update(1);
    testing::rect(w, 0, 0, 1, 1, 32768).u8(255);
    h.driver.serve(w);
    if (whole) {
      EXPECT_EQ(h.passes_until_idle(), 1) << "an unknown encoding ends the session as failed";
      EXPECT_EQ(h.platform.lines().back(), "Unknown rectangle encoding 32768. Exiting to DOS.");
    } else {
      EXPECT_EQ(h.passes_until_idle(), std::nullopt);
      EXPECT_EQ(h.platform.screen.pixel(0, 0), 15);
    }
  }
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

// A played recording of 32-bit pixels, little-endian, red at 16, green at 8,
// blue at 0: Raw and RRE read four bytes a pixel and show the nearest colour.
struct WideScreen : testing::SmallScreen {
  explicit WideScreen(bool panned) {
    p.display.follows_played_format = true;
    p.display.played_format = {32, false, true, 255, 255, 255, 16, 8, 0};
    choose_pixel_mapping(p);
    if (panned) pan(1, 1, 2, 2);
  }
};

Bytes pixel32(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return Wire{}.u8(b).u8(g).u8(r).u8(0);
}

TEST(WidePixels, RawAndRreReadWholePixelsOfTheRecordedSize) {
  for (const bool panned : {false, true}) {
    SCOPED_TRACE(panned ? "panned" : "unpanned");
    WideScreen screen(panned);
    // Black, blue, green, white; then light red, yellow, grey, red.
    const Bytes raw = pixel32(0, 0, 0) + pixel32(0, 0, 170) + pixel32(0, 170, 0) +
                      pixel32(255, 255, 255) + pixel32(255, 85, 85) + pixel32(255, 255, 85) +
                      pixel32(85, 85, 85) + pixel32(170, 0, 0);
    screen.decode(encoding::raw, 0, 0, 4, 2, raw);
    // An RRE box of white with a blue subrectangle in its middle.
    const Bytes rre = Wire{}
                          .u32(1)
                          .text(pixel32(255, 255, 255))
                          .text(pixel32(0, 0, 170))
                          .u16(1)
                          .u16(0)
                          .u16(2)
                          .u16(1);
    screen.decode(encoding::rre, 0, 2, 4, 1, rre);
    if (!panned) {
      EXPECT_EQ(screen.rows(4, 3), (Rows{"012F", "CE84", "F11F"}));
    } else {
      // The view's 2 x 2 at 1,1: the second row's middle and the box's.
      EXPECT_EQ(screen.rows(2, 2), (Rows{"E8", "11"}));
    }
  }
}

}  // namespace
}  // namespace kestrel
