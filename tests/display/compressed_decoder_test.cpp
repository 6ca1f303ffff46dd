// Zlib and ZRLE on a small screen with no handshake: zlib data made here
// with zlib, the pixels out. Each must draw exactly what a Raw rectangle of
// the same pixels draws, wherever and however the desktop is shown; ZRLE's
// tile formats are pinned by hand-made tiles; both keep one stream for the
// connection and give it every byte of a rectangle's data.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "display/decoders.h"
#include "rfb/messages.h"
#include "session/main_loop.h"
#include "tests/fakes/deflater.h"
#include "tests/fakes/rfb_fixtures.h"
#include "tests/fakes/small_screen.h"
#include "tests/fakes/zrle_tiles.h"

namespace kestrel {
namespace {

using testing::Deflater;
using testing::SmallScreen;
using testing::Wire;
using testing::zrle::Kind;
using testing::zrle::Pixels;
using Rows = std::vector<std::string>;

// A compressed rectangle's data: the 32-bit length, then the zlib bytes.
Bytes with_length(BytesView compressed) {
  return Wire{}.u32(static_cast<std::uint32_t>(compressed.size())).text(compressed);
}

// A picture of width x height from a rule.
Pixels picture(int width, int height, const std::function<int(int, int)>& rule) {
  Pixels px;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      px.push_back(static_cast<std::uint8_t>(rule(x, y)));
  return px;
}

// How the desktop of 100 x 80 is shown, and where the rectangle lies.
struct Showing {
  const char* name;
  bool true_colour = false;
  int status_line = 0;
  bool panned = false;  // a 30 x 20 view at 50, 40
  int x = 0, y = 0;
};

const Showing showings[] = {
    {"palette, at the corner"},
    {"/COLOR", true, 0, false, 3, 2},
    {"under the status line", false, 16, false, 10, 0},
    {"panned", false, 0, true, 30, 25},
    {"past the desktop's right edge, clipped by the screen only", false, 0, false, 60, 30},
    {"a corner past the viewport: consumed unseen", false, 0, false, 101, 0},
};

// A screen shown as s says.
struct ShownScreen : SmallScreen {
  explicit ShownScreen(const Showing& s) : SmallScreen(100, 80, s.true_colour, s.status_line) {
    if (s.panned) pan(50, 40, 30, 20);
  }
};

// Decodes the data as `encoding` and the pixels as Raw, each on a fresh
// screen shown the same way, and compares the whole screens.
void expect_as_raw(std::int32_t encoding, const Pixels& px, int width, int height, BytesView data,
                   const std::string& what) {
  for (const Showing& s : showings) {
    ShownScreen raw(s);
    raw.decode(encoding::raw, s.x, s.y, width, height,
               BytesView(reinterpret_cast<const char*>(px.data()), px.size()));
    ShownScreen compressed(s);
    compressed.platform.inflate_step = 7;  // the inflater's output in small pieces
    compressed.decode(encoding, s.x, s.y, width, height, data);
    EXPECT_TRUE(compressed.platform.screen.pixels() == raw.platform.screen.pixels())
        << what << ", " << s.name;
    EXPECT_EQ(compressed.platform.fault, std::nullopt) << what << ", " << s.name;
  }
}

// 70 x 66: four tiles, those at the right and bottom edges narrower and lower.
constexpr int width = 70, height = 66;

struct Picture {
  const char* name;
  std::function<int(int, int)> rule;
  std::vector<Kind> kinds;  // the tile kinds every tile of it can take
};

const std::vector<Picture>& pictures() {
  static const std::vector<Picture> all = {
      {"every value",
       [](int x, int y) { return x * 7 + y * 13 + x * y % 5; },
       {Kind::raw, Kind::plain_runs, Kind::shortest}},
      {"two colours",
       [](int x, int y) { return (x + y) / 4 % 2 * 255; },
       {Kind::packed, Kind::palette_runs, Kind::plain_runs, Kind::raw, Kind::shortest}},
      {"four colours",
       [](int x, int y) { return (x / 2 + y) % 4 * 51; },
       {Kind::packed, Kind::palette_runs, Kind::shortest}},
      {"sixteen colours",
       [](int x, int y) { return (x / 3 + y / 5) % 16 * 17; },
       {Kind::packed, Kind::palette_runs, Kind::shortest}},
      {"a hundred colours, more than a packed palette holds",
       [](int x, int y) { return (x + 3 * y) % 100 * 2; },
       {Kind::palette_runs, Kind::shortest}},
      {"long runs, lengths past 255",
       [](int x, int y) { return (y * width + x) / 300 * 40; },
       {Kind::plain_runs, Kind::palette_runs, Kind::shortest}},
      {"one colour", [](int, int) { return 0x55; }, {Kind::solid, Kind::shortest}},
  };
  return all;
}

TEST(ZrleDecoder, EveryTileKindDrawsWhatRawDrawsOfTheSamePixels) {
  for (const Picture& pic : pictures()) {
    const Pixels px = picture(width, height, pic.rule);
    for (const Kind kind : pic.kinds) {
      Deflater d;
      const Bytes data = with_length(d.piece(testing::zrle::rectangle(px, width, height, kind)));
      expect_as_raw(encoding::zrle, px, width, height, data,
                    std::string(pic.name) + ", kind " + std::to_string(static_cast<int>(kind)));
    }
  }
}

TEST(ZlibDecoder, DrawsWhatRawDrawsOfTheSamePixels) {
  for (const Picture& pic : pictures()) {
    const Pixels px = picture(width, height, pic.rule);
    Deflater d;
    const Bytes data =
        with_length(d.piece(BytesView(reinterpret_cast<const char*>(px.data()), px.size())));
    expect_as_raw(encoding::zlib, px, width, height, data, pic.name);
  }
}

// One 4 x 4 tile per subencoding, byte by byte; pixel value 17 k shows as k.
TEST(ZrleDecoder, TileFormatsByHand) {
  struct Case {
    const char* name;
    Bytes tile;
    Rows expected;
  };
  Wire raw = Wire{}.u8(0);  // raw: 16 pixels
  for (int v = 0; v < 16; ++v)
    raw.u8(static_cast<std::uint8_t>(v * 17));
  const Case cases[] = {
      {"raw", raw, {"0123", "4567", "89AB", "CDEF"}},
      {"solid", Wire{}.u8(1).u8(0x22), {"2222", "2222", "2222", "2222"}},
      {"packed, 2 colours: 1 bit each, the first pixel in the high bit",
       Wire{}
           .u8(2)
           .u8(0x11)
           .u8(0x33)  // palette: 1, 3
           .u8(0b1010'0000)
           .u8(0b0101'0000)
           .u8(0b1100'0000)
           .u8(0b0011'1111),  // the bits past the row's 4 pixels are padding
       {"3131", "1313", "3311", "1133"}},
      {"packed, 3 colours: 2 bits each",
       Wire{}
           .u8(3)
           .u8(0x11)
           .u8(0x22)
           .u8(0x33)  // palette: 1, 2, 3
           .u8(0b00'01'10'00)
           .u8(0b10'10'10'10)
           .u8(0b01'00'00'01)
           .u8(0b00'00'00'00),
       {"1231", "3333", "2112", "1111"}},
      {"packed, 5 colours: 4 bits each, two bytes a row",
       Wire{}
           .u8(5)
           .u8(0x11)
           .u8(0x22)
           .u8(0x33)
           .u8(0x44)
           .u8(0x55)
           .u8(0x01)
           .u8(0x23)
           .u8(0x44)
           .u8(0x44)
           .u8(0x10)
           .u8(0x00)
           .u8(0x00)
           .u8(0x04),
       {"1234", "5555", "2111", "1115"}},
      {"plain runs: a pixel, then 255s and a last byte, the length less one",
       Wire{}.u8(128).u8(0x44).u8(5).u8(0x55).u8(9),  // 6 of 4, 10 of 5
       {"4444", "4455", "5555", "5555"}},
      {"palette runs: an index alone is one pixel, index + 128 a run",
       Wire{}
           .u8(130)
           .u8(0x66)
           .u8(0x77)  // palette: 6, 7
           .u8(0x00)  // one 6
           .u8(0x81)
           .u8(13)     // fourteen 7s
           .u8(0x00),  // one 6
       {"6777", "7777", "7777", "7776"}},
  };
  for (const Case& c : cases) {
    SmallScreen screen;
    Deflater d;
    screen.decode(encoding::zrle, 0, 0, 4, 4, with_length(d.piece(c.tile)));
    EXPECT_EQ(screen.rows(4, 4), c.expected) << c.name;
  }
}

// One stream for the connection, each encoding its own, never reset: the
// server's deflater runs on from rectangle to rectangle. Bytes of a
// rectangle's data beyond its last tile still go to the inflater, so that
// the next rectangle inflates in step.
TEST(CompressedDecoders, OneStreamPerEncodingForTheConnectionFedEveryByte) {
  SmallScreen screen(8, 4);
  Deflater zrle, zlib;
  // ZRLE: a solid 4 x 4 tile of colour 1, with bytes after the tile.
  const Bytes first = zrle.piece(Bytes("\x01\x11", 2) + "after the last tile");
  screen.decode(encoding::zrle, 0, 0, 4, 4, with_length(first));
  // Zlib: 4 x 4 of colour 2, then ZRLE again on the same stream as before.
  const Bytes pixels = zlib.piece(Bytes(16, '\x22'));
  screen.decode(encoding::zlib, 4, 0, 4, 4, with_length(pixels));
  const Bytes second = zrle.piece(Bytes("\x01\x33", 2));
  screen.decode(encoding::zrle, 2, 2, 4, 2, with_length(second));

  EXPECT_EQ(screen.rows(8, 4), (Rows{"11112222", "11112222", "11333322", "11333322"}));
  testing::FakePlatform& f = screen.platform;
  ASSERT_EQ(f.inflate_opened.size(), 2u) << "one stream each, opened at its first rectangle";
  const std::uint16_t zrle_stream = f.inflate_opened[0], zlib_stream = f.inflate_opened[1];
  EXPECT_EQ(f.inflate_input[zrle_stream], first + second);
  EXPECT_EQ(f.inflate_input[zlib_stream], pixels);
  EXPECT_TRUE(f.inflate_resets.empty());
  EXPECT_TRUE(f.inflate_closes.empty());
}

// The user's turn comes before every row of a Zlib rectangle, as of a Raw
// one, and before every row of ZRLE tiles.
TEST(CompressedDecoders, TheRowTurnComesPerRowAndPerRowOfTiles) {
  struct Case {
    std::int32_t encoding;
    int height;
    Bytes data;
    int turns;
  };
  Deflater zlib, zrle;
  const Case cases[] = {
      {encoding::zlib, 3, zlib.piece(Bytes(6, '\x11')), 3},
      {encoding::zrle, 130, zrle.piece(Bytes("\x01\x11\x01\x22\x01\x33", 6)), 3},
  };
  for (const Case& c : cases) {
    SmallScreen screen;
    install_session_hooks(screen.p);
    int polls = 0;
    screen.platform.on_poll_key = [&] {
      ++polls;
      return Bytes{};
    };
    screen.decode(c.encoding, 0, 0, 2, c.height, with_length(c.data));
    EXPECT_EQ(polls, c.turns) << c.encoding;
  }
}

}  // namespace
}  // namespace kestrel
