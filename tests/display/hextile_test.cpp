// Hextile on a small canvas: a few tiles written by hand, field by field,
// drawn as a Raw rectangle of the same pixels is, in both pixel mappings.
#include <gtest/gtest.h>

#include "tests/display/canvas.h"

namespace kestrel {
namespace {

using testing::Canvas;
using testing::Wire;

using Pixels = std::vector<std::vector<std::uint8_t>>;

// An 18 x 17 rectangle: four tiles, three of them smaller than 16 x 16.
struct Sample {
  Bytes hextile;
  Pixels pixels = Pixels(17, std::vector<std::uint8_t>(18, 34));  // background 34 throughout

  Sample() {
    Wire w = testing::update(1);
    testing::rect(w, 0, 0, 18, 17, 5);
    // Tile 0 at 0,0, 16 x 16: background, foreground and two subrectangles.
    w.u8(2 | 4 | 8).u8(34).u8(85).u8(2);
    w.u8(0x12).u8(0x21);  // at 1,2: 3 wide, 2 high
    w.u8(0xFF).u8(0x00);  // at 15,15: 1 x 1
    for (int y = 2; y < 4; ++y) {
      for (int x = 1; x < 4; ++x)
        pixels[y][x] = 85;
    }
    pixels[15][15] = 85;
    // Tile 1 at 16,0, 2 x 16: nothing given, so solid in the background kept.
    w.u8(0);
    // Tile 2 at 0,16, 16 x 1: raw; it changes neither colour.
    w.u8(1);
    for (int x = 0; x < 16; ++x) {
      w.u8(static_cast<std::uint8_t>(17 * x));
      pixels[16][x] = static_cast<std::uint8_t>(17 * x);
    }
    // Tile 3 at 16,16, 2 x 1: one subrectangle in the foreground of tile 0.
    w.u8(8).u8(1).u8(0x10).u8(0x00);
    pixels[16][17] = 85;
    hextile = w;
  }
};

class HextileDrawsAsRaw : public ::testing::TestWithParam<bool> {};

TEST_P(HextileDrawsAsRaw, TilesEdgesAndCarriedColours) {
  const Sample sample;
  Canvas hextile(24, 20, 0, GetParam());
  Canvas raw(24, 20, 0, GetParam());
  ASSERT_EQ(hextile.play(sample.hextile), std::nullopt);
  Wire w = testing::update(1);
  ASSERT_EQ(raw.play(testing::raw_rectangle(w, 0, 0, sample.pixels)), std::nullopt);
  EXPECT_EQ(hextile.picture(24, 20), raw.picture(24, 20));
  EXPECT_NE(raw.picture(24, 20)[2][1], raw.picture(24, 20)[0][0]) << "the sample has contrast";
  EXPECT_EQ(hextile.h.p.display.encoding_name, "Hextile");
}

INSTANTIATE_TEST_SUITE_P(PaletteAndTrueColour, HextileDrawsAsRaw, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Color" : "Palette"; });

TEST(Hextile, WithInfoThePictureIsUnderTheStatusLineWhichNamesIt) {
  const Sample sample;
  Canvas c(24, 20, 16);
  ASSERT_EQ(c.play(sample.hextile), std::nullopt);
  EXPECT_EQ(c.h.platform.screen.pixel(2, 16 + 2), 5);
  EXPECT_NE(c.h.platform.console.find("office from 0x0-17x16 - Encoding: Hextile (24x20 viewport)"),
            Bytes::npos);
}

// What a server should not send, each with the result the viewer gives it,
// and a Raw pixel after it that shows the rest of the stream read in step.
TEST(Hextile, MalformedTilesAreReadInStep) {
  struct Case {
    const char* what;
    Bytes tiles;  // of a 4 x 2 rectangle at 0,0: one tile
    std::vector<int> row0;
  };
  const Case cases[] = {
      // No background yet: it is 0.
      {"first tile without a background",
       Wire{}.u8(8 | 4).u8(255).u8(1).u8(0x10).u8(0x00),
       {0, 15, 0, 0}},
      // Both: the foreground is read (and kept), the subrectangles take their own colours.
      {"foreground and coloured subrectangles",
       Wire{}.u8(2 | 4 | 8 | 16).u8(17).u8(255).u8(1).u8(34).u8(0x20).u8(0x00),
       {1, 1, 2, 1}},
      // Beyond its tile: not drawn; the next subrectangle is.
      {"subrectangle beyond its tile",
       Wire{}.u8(2 | 4 | 8).u8(17).u8(255).u8(2).u8(0x30).u8(0x10).u8(0x00).u8(0x00),
       {15, 1, 1, 1}},
      {"subrectangle beyond its tile's foot",
       Wire{}.u8(2 | 4 | 8).u8(17).u8(255).u8(1).u8(0x01).u8(0x01),
       {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    Wire w = testing::update(2);
    testing::rect(w, 0, 0, 4, 2, 5).text(c.tiles);
    testing::rect(w, 5, 0, 1, 1, 0).u8(255);  // Raw, after it
    ASSERT_EQ(canvas.play(w), std::nullopt) << c.what;
    const auto picture = canvas.picture(6, 1);
    EXPECT_EQ(std::vector<int>(picture[0].begin(), picture[0].begin() + 4), c.row0) << c.what;
    EXPECT_EQ(picture[0][5], 15) << c.what << ": the rest of the stream";
  }
}

TEST(Hextile, ZeroSizedRectanglesReadNoTiles) {
  Canvas canvas;
  Wire w = testing::update(3);
  testing::rect(w, 0, 0, 0, 40, 5);
  testing::rect(w, 0, 0, 40, 0, 5);
  testing::rect(w, 1, 0, 1, 1, 0).u8(255);
  ASSERT_EQ(canvas.play(w), std::nullopt);
  EXPECT_EQ(canvas.h.platform.screen.pixel(1, 0), 15);
  EXPECT_EQ(canvas.h.platform.screen.pixel(0, 0), 0);
}

}  // namespace
}  // namespace kestrel
