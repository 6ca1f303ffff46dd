// The "/COLOR" mode: the pixel format it announces, its console line, and the
// nearest-colour table that turns true-colour pixels into palette indexes.
#include <gtest/gtest.h>

#include <cmath>

#include "display/true_colour.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;
using testing::Wire;

// The 16 standard PC colours as 8-bit RGB, written out by hand.
constexpr std::uint32_t pc_colours[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Works the answer out apart from the program's table: red is taken from bits 0-2, green from bits
// 3-5 and blue from bits 6-7, each stretched to 0-255 and compared with all 16 colours. The pixel
// must be 0-255, because blue is shifted down without a mask.
int reference_nearest(int pixel) {
  const double r = std::floor((pixel % 8) * 255.0 / 7.0);
  const double g = std::floor(((pixel / 8) % 8) * 255.0 / 7.0);
  // Blue has two bits, so its levels are 0, 85, 170 and 255; red and green have eight levels each.
  const double b = std::floor((pixel >> 6) * 255.0 / 3.0);
  int best = -1;
  double best_d = 1e18;
  for (int i = 0; i < 16; ++i) {
    const double pr = (pc_colours[i] >> 16) & 0xFF;
    const double pg = (pc_colours[i] >> 8) & 0xFF;
    const double pb = pc_colours[i] & 0xFF;
    // Squared distance weighted 3:4:2 for red, green and blue. Pixel 0x07 is (255, 0, 0): colour 4
    // is 3 * 85 * 85 = 21675 away and colour 12 is 6 * 85 * 85 = 43350, so the darker red wins.
    const double d = 3 * (r - pr) * (r - pr) + 4 * (g - pg) * (g - pg) + 2 * (b - pb) * (b - pb);
    // The strict comparison leaves a tie with the lower index.
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

TEST(TrueColour, TheTableIsTheNearestPaletteColourForAll256Values) {
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(true_colour_index(static_cast<std::uint8_t>(v)), reference_nearest(v))
        << "pixel " << v;
  }
  // Fixed answers, so that an error shared by the table and the reference would still show at
  // these four pixels.
  EXPECT_EQ(true_colour_index(0x00), 0);   // black
  EXPECT_EQ(true_colour_index(0xFF), 15);  // white
  EXPECT_EQ(true_colour_index(0x07), 4);   // full red: red
  EXPECT_EQ(true_colour_index(0xC0), 1);   // full blue: blue
}

TEST(TrueColour, ColorAnnouncesTheTrueColourFormatAndSaysSoOnce) {
  // The 20 bytes of an RFB SetPixelFormat message: type 0 and padding, 8 bits a pixel, depth 8,
  // little-endian, true colour, maxima 7, 7 and 3 high byte first, shifts 0, 3 and 6, padding.
  const Bytes expected_format = Wire{}
                                    .u8(0x00)
                                    .u8(0x00)
                                    .u8(0x00)
                                    .u8(0x00)
                                    .u8(0x08)
                                    .u8(0x08)
                                    .u8(0x00)
                                    .u8(0x01)
                                    .u8(0x00)
                                    .u8(0x07)
                                    .u8(0x00)
                                    .u8(0x07)
                                    .u8(0x00)
                                    .u8(0x03)
                                    .u8(0x00)
                                    .u8(0x03)
                                    .u8(0x06)
                                    .u8(0x00)
                                    .u8(0x00)
                                    .u8(0x00);
  // The switch counts alone, after another switch, and with other letters touching it on both
  // sides.
  for (const char* tail : {"/COLOR", "/INFO /COLOR", "X/COLORY"}) {
    Harness h;
    h.platform.tail = tail;
    h.run_handshake();
    EXPECT_EQ(h.driver.writes[2], expected_format) << tail;
    const auto lines = h.platform.lines();
    const auto at =
        std::find(lines.begin(), lines.end(), "Sending encodings request type... (RAW, RRE)");
    // Stops the test if the line is missing, since the checks below read the entries after it.
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*(at + 1), "Asked for 8-bit true colour: showing the nearest of 16 colours.") << tail;
    EXPECT_EQ(*(at + 2), "");
  }
  Harness plain;
  plain.run_handshake();
  EXPECT_EQ(plain.platform.console.find("true colour"), std::string::npos);
}

TEST(TrueColour, RawAndRrePixelsAreShownAsTheirNearestColour) {
  Harness h;
  h.platform.tail = "/COLOR";
  h.run_handshake();
  Wire w = testing::update(2);
  testing::rect(w, 0, 0, 3, 1, 0).u8(0x07).u8(0x38).u8(0xFF);  // red, green, white
  testing::rect(w, 0, 1, 2, 2, 2).u32(1).u8(0xC0);             // blue background
  // A subrectangle's position counts from its rectangle's corner: (1, 1) inside the one at (0, 1)
  // lands on screen pixel (1, 2).
  w.u8(0x3F).u16(1).u16(1).u16(1).u16(1);                      // yellow at (1, 2)
  h.driver.serve(w);
  ASSERT_EQ(h.passes_until_idle(), std::nullopt);
  const ScreenModel& s = h.platform.screen;
  EXPECT_EQ(s.pixel(0, 0), true_colour_index(0x07));
  EXPECT_EQ(s.pixel(1, 0), true_colour_index(0x38));
  EXPECT_EQ(s.pixel(2, 0), 15);
  EXPECT_EQ(s.pixel(0, 1), true_colour_index(0xC0));
  EXPECT_EQ(s.pixel(1, 2), true_colour_index(0x3F));
  // Pins the yellow to a number, as the check above only compares the screen with the table.
  EXPECT_EQ(true_colour_index(0x3F), 14);
}

}  // namespace
}  // namespace kestrel
