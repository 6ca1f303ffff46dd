// A played recording's pixels of 16 and 32 bits in every decoder, on a small
// screen with no handshake: the same picture sent as Raw, Hextile, Zlib and
// ZRLE (each tile kind) draws the same screen, in either byte order; ZRLE's
// compressed pixels of 3 bytes are pinned by tiles written byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "display/decoders.h"
#include "display/surface.h"
#include "rfb/messages.h"
#include "tests/display/canvas.h"
#include "tests/fakes/deflater.h"
#include "tests/fakes/rfb_fixtures.h"
#include "tests/fakes/small_screen.h"
#include "tests/fakes/zrle_tiles.h"

namespace kestrel {
namespace {

using testing::Deflater;
using testing::SmallScreen;
using testing::Wire;
using testing::zrle::CPixel;
using testing::zrle::Kind;
using Rows = std::vector<std::string>;
using Values = std::vector<std::uint32_t>;

struct Format {
  const char* name;
  PixelFormatFields fields;
  // The compressed pixel ZRLE sends for it: its bytes, and whether they are
  // the pixel's most significant three.
  std::size_t cpixel_bytes;
  bool cpixel_high = false;
};

// bits, big endian, true colour, maxima, shifts, depth
const Format formats[] = {
    {"16-bit RGB565, little-endian", {16, false, true, 31, 63, 31, 11, 5, 0, 16}, 2},
    {"16-bit RGB565, big-endian", {16, true, true, 31, 63, 31, 11, 5, 0, 16}, 2},
    {"16-bit BGR555, little-endian", {16, false, true, 31, 31, 31, 0, 5, 10, 15}, 2},
    {"32-bit, little-endian, colours in the low three bytes",
     {32, false, true, 255, 255, 255, 16, 8, 0, 24},
     3},
    {"32-bit, big-endian, colours in the low three bytes",
     {32, true, true, 255, 255, 255, 16, 8, 0, 24},
     3},
    {"32-bit, little-endian, colours in the high three bytes",
     {32, false, true, 255, 255, 255, 24, 16, 8, 24},
     3,
     true},
    {"32-bit, big-endian, colours in the high three bytes",
     {32, true, true, 255, 255, 255, 8, 16, 24, 24},
     3,
     true},
    {"32-bit of depth 32: the whole pixel", {32, false, true, 255, 255, 255, 16, 8, 0, 32}, 4},
    {"32-bit, colours in the top and bottom bytes: the whole pixel",
     {32, true, true, 255, 255, 255, 24, 8, 0, 24},
     4},
    {"32-bit, 6 bits a colour in the middle bytes: the low three",
     {32, false, true, 63, 63, 63, 18, 12, 6, 18},
     3},
};

struct Rgb {
  int r, g, b;
};

std::uint32_t scaled(int c, std::uint16_t max) {
  return static_cast<std::uint32_t>((c * max + 127) / 255);
}

// The pixel value of a colour in the format.
std::uint32_t value_of(const PixelFormatFields& f, Rgb c) {
  return scaled(c.r, f.red_max) << f.red_shift | scaled(c.g, f.green_max) << f.green_shift |
         scaled(c.b, f.blue_max) << f.blue_shift;
}

// A whole pixel on the wire.
void put_pixel(Wire& w, const PixelFormatFields& f, std::uint32_t v) {
  const int bytes = f.bits_per_pixel / 8;
  for (int i = 0; i < bytes; ++i)
    w.u8(static_cast<std::uint8_t>(v >> (8 * (f.big_endian ? bytes - 1 - i : i))));
}

Bytes raw_bytes(const PixelFormatFields& f, const Values& px) {
  Wire w;
  for (const std::uint32_t v : px)
    put_pixel(w, f, v);
  return w;
}

// Hextile as a server might send it: a tile of one colour as a background
// (given only when it changes), two colours as a background and
// subrectangles in the foreground, more as coloured subrectangles, and a
// tile that would need more than 255 subrectangles raw. After a raw tile
// both colours are given again.
Bytes hextile_bytes(const PixelFormatFields& f, const Values& px, int width, int height) {
  Wire w;
  std::optional<std::uint32_t> bg, fg;
  for (int ty = 0; ty < height; ty += 16) {
    for (int tx = 0; tx < width; tx += 16) {
      const int tw = std::min(16, width - tx), th = std::min(16, height - ty);
      Values tile;
      for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x)
          tile.push_back(px[static_cast<std::size_t>(ty + y) * width + tx + x]);
      Values distinct = tile;
      std::sort(distinct.begin(), distinct.end());
      distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
      const std::uint32_t back = *std::max_element(
          distinct.begin(), distinct.end(), [&](std::uint32_t a, std::uint32_t b) {
            return std::count(tile.begin(), tile.end(), a) <
                   std::count(tile.begin(), tile.end(), b);
          });
      // Each row's runs of pixels other than the background.
      struct Run {
        int x, y, length;
        std::uint32_t v;
      };
      std::vector<Run> runs;
      for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw;) {
          const std::uint32_t v = tile[static_cast<std::size_t>(y * tw + x)];
          int n = 1;
          while (x + n < tw && tile[static_cast<std::size_t>(y * tw + x + n)] == v)
            ++n;
          if (v != back) runs.push_back({x, y, n, v});
          x += n;
        }
      }
      if (runs.size() > 255) {
        w.u8(1);
        for (const std::uint32_t v : tile)
          put_pixel(w, f, v);
        bg.reset();
        fg.reset();
        continue;
      }
      const bool two = distinct.size() == 2;
      const std::uint32_t front = two ? (distinct[0] == back ? distinct[1] : distinct[0]) : 0;
      std::uint8_t kind = 0;
      if (bg != back) kind |= 2;
      if (!runs.empty()) kind |= 8;
      if (two && fg != front) kind |= 4;
      if (!runs.empty() && !two) kind |= 16;
      w.u8(kind);
      if (kind & 2) put_pixel(w, f, back);
      if (kind & 4) put_pixel(w, f, front);
      bg = back;
      if (kind & 4) fg = front;
      if (kind & 8) w.u8(static_cast<std::uint8_t>(runs.size()));
      for (const Run& r : runs) {
        if (kind & 16) put_pixel(w, f, r.v);
        w.u8(static_cast<std::uint8_t>(r.x << 4 | r.y));
        w.u8(static_cast<std::uint8_t>((r.length - 1) << 4));
      }
    }
  }
  return w;
}

Bytes with_length(BytesView compressed) {
  return Wire{}.u32(static_cast<std::uint32_t>(compressed.size())).text(compressed);
}

// The values ZRLE sends for the pixels: the pixel's own, or its three bytes
// that hold the colours.
Values cpixels(const Format& f, const Values& px) {
  Values out;
  for (const std::uint32_t v : px)
    out.push_back(f.cpixel_bytes == 3 ? (f.cpixel_high ? v >> 8 : v & 0xFFFFFF) : v);
  return out;
}

// 70 x 66: four ZRLE tiles and five columns of Hextile tiles, those at the
// right and bottom edges narrower and lower.
constexpr int width = 70, height = 66;

// A 100 x 80 desktop showing a played recording of the format; the
// rectangles come through the driver, as many bytes a read as it takes.
struct WideCanvas : testing::Canvas {
  WideCanvas(const PixelFormatFields& f, bool panned, int status_line)
      : Canvas(100, 80, static_cast<std::int16_t>(status_line)) {
    Program& p = h.p;
    p.display.follows_played_format = true;
    p.display.played_format = f;
    choose_pixel_mapping(p);
    if (panned) {
      p.session.panning = true;
      p.session.view_x = 50;
      p.session.view_y = 40;
      p.session.viewport_width = 30;
      p.session.viewport_height = 20;
    }
    h.platform.inflate_step = 7;  // the inflater's output in small pieces
  }

  void draw(std::uint16_t x, std::uint16_t y, std::int32_t encoding, BytesView data) {
    Wire w = testing::update(1);
    testing::rect(w, x, y, width, height, static_cast<std::uint32_t>(encoding)).text(data);
    ASSERT_EQ(play(w), std::nullopt);
  }
};

struct Picture {
  const char* name;
  std::function<Rgb(int, int)> rule;
  std::vector<Kind> kinds;  // the ZRLE tile kinds every tile of it can take
};

const std::vector<Picture>& pictures() {
  static const std::vector<Picture> all = {
      {"a colour a pixel",
       [](int x, int y) {
         return Rgb{x * 255 / 69, y * 255 / 65, (x * 7 + y * 3) % 256};
       },
       {Kind::raw, Kind::plain_runs, Kind::shortest}},
      {"two colours",
       [](int x, int y) {
         return (x + y) / 4 % 2 ? Rgb{170, 0, 0} : Rgb{0, 0, 170};
       },
       {Kind::packed, Kind::palette_runs, Kind::plain_runs, Kind::raw, Kind::shortest}},
      {"sixteen colours",
       [](int x, int y) {
         const int k = (x / 3 + y / 5) % 16;
         return Rgb{k * 17, 255 - k * 13, k % 4 * 85};
       },
       {Kind::packed, Kind::palette_runs, Kind::shortest}},
      {"a hundred colours",
       [](int x, int y) {
         const int k = (x + 3 * y) % 100;
         return Rgb{k * 2, k % 10 * 25, 255 - k};
       },
       {Kind::palette_runs, Kind::shortest}},
      {"long runs, lengths past 255",
       [](int x, int y) {
         const int k = (y * width + x) / 300;
         return Rgb{k * 40 % 256, 255 - k * 30, k * 90 % 256};
       },
       {Kind::plain_runs, Kind::palette_runs, Kind::shortest}},
      {"one colour",
       [](int, int) {
         return Rgb{85, 255, 85};
       },
       {Kind::solid, Kind::shortest}},
  };
  return all;
}

struct Showing {
  const char* name;
  bool panned = false;
  int status_line = 0;
  int x = 0, y = 0;
};

const Showing showings[] = {
    {"at the corner"},
    {"under the status line", false, 16, 10, 0},
    {"panned", true, 0, 30, 25},
};

TEST(WidePixels, EveryDecoderDrawsWhatRawDrawsOfTheSamePicture) {
  for (const Format& f : formats) {
    for (const Picture& pic : pictures()) {
      Values px;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          px.push_back(value_of(f.fields, pic.rule(x, y)));
      struct Sent {
        std::string as;
        std::int32_t encoding;
        Bytes bytes;
      };
      std::vector<Sent> sent = {
          {"Hextile", encoding::hextile, hextile_bytes(f.fields, px, width, height)},
          {"Zlib", encoding::zlib, with_length(Deflater{}.piece(raw_bytes(f.fields, px)))}};
      const CPixel c{f.cpixel_bytes, f.fields.big_endian};
      for (const Kind kind : pic.kinds) {
        sent.push_back({"ZRLE kind " + std::to_string(static_cast<int>(kind)), encoding::zrle,
                        with_length(Deflater{}.piece(
                            testing::zrle::rectangle(cpixels(f, px), width, height, kind, c)))});
      }
      for (const Showing& s : showings) {
        const std::string what = std::string(f.name) + ", " + pic.name + ", " + s.name;
        WideCanvas raw(f.fields, s.panned, s.status_line);
        raw.draw(s.x, s.y, encoding::raw, raw_bytes(f.fields, px));
        const auto& expected = raw.h.platform.screen.pixels();
        std::array<bool, 256> seen{};
        for (const std::uint8_t colour : expected)
          seen[colour] = true;
        const auto shown = std::count(seen.begin(), seen.end(), true);
        EXPECT_GE(shown, std::string(pic.name) == "one colour" ? 2 : 3) << what << ": no contrast";
        for (const Sent& e : sent) {
          WideCanvas canvas(f.fields, s.panned, s.status_line);
          EXPECT_EQ(Surface(canvas.h.p).cpixel_bytes(), f.cpixel_bytes) << what;
          canvas.draw(s.x, s.y, e.encoding, e.bytes);
          EXPECT_TRUE(canvas.h.platform.screen.pixels() == expected) << what << ", as " << e.as;
          EXPECT_EQ(canvas.h.platform.fault, std::nullopt) << what << ", as " << e.as;
        }
      }
    }
  }
}

// Red, blue, white and a dark grey as 3-byte CPIXELs, byte by byte, in the
// four places the three colour bytes can be: each format's 2 x 2 raw tile
// and the same as plain runs show them as colours 4, 1, 15 and 8.
TEST(WidePixels, ThreeByteCpixelsByHand) {
  struct Case {
    const char* name;
    PixelFormatFields format;
    Bytes red, blue;  // the CPIXELs of two colours; white and grey follow from them
  };
  const Case cases[] = {
      {"little-endian, low bytes: blue, green, red",
       {32, false, true, 255, 255, 255, 16, 8, 0, 24},
       Wire{}.u8(0).u8(0).u8(0xAA),
       Wire{}.u8(0xAA).u8(0).u8(0)},
      {"big-endian, low bytes: red, green, blue",
       {32, true, true, 255, 255, 255, 16, 8, 0, 24},
       Wire{}.u8(0xAA).u8(0).u8(0),
       Wire{}.u8(0).u8(0).u8(0xAA)},
      {"little-endian, high bytes: blue, green, red",
       {32, false, true, 255, 255, 255, 24, 16, 8, 24},
       Wire{}.u8(0).u8(0).u8(0xAA),
       Wire{}.u8(0xAA).u8(0).u8(0)},
      {"big-endian, high bytes: red, green, blue",
       {32, true, true, 255, 255, 255, 24, 16, 8, 24},
       Wire{}.u8(0xAA).u8(0).u8(0),
       Wire{}.u8(0).u8(0).u8(0xAA)},
  };
  for (const Case& c : cases) {
    const Bytes white(3, '\xFF'), grey(3, '\x55');
    const Bytes raw = Bytes(1, '\0') + c.red + c.blue + white + grey;
    const Bytes one(1, '\0');  // a run's length byte: one pixel
    const Bytes runs = Bytes(1, '\x80') + c.red + one + c.blue + one + white + one + grey + one;
    for (const Bytes& tile : {raw, runs}) {
      SmallScreen screen;
      screen.p.display.follows_played_format = true;
      screen.p.display.played_format = c.format;
      choose_pixel_mapping(screen.p);
      screen.decode(encoding::zrle, 0, 0, 2, 2, with_length(Deflater{}.piece(tile)));
      EXPECT_EQ(screen.rows(2, 2), (Rows{"41", "F8"})) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrel
