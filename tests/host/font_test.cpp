#include "host/font.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "tests/host/temp_files.h"

namespace kestrel::host {
namespace {

// A recognisable glyph: every row holds the glyph's number, row 0 its complement.
Glyph numbered(int g) {
  Glyph glyph;
  glyph.fill(static_cast<std::uint8_t>(g));
  glyph[0] = static_cast<std::uint8_t>(~g);
  return glyph;
}

void put16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& s, unsigned v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// PSF1, 256 glyphs, with a Unicode table: entry g lists glyph g's characters.
std::string psf1(const std::vector<std::vector<unsigned>>& table) {
  std::string s = "\x36\x04";
  s.push_back(0x02);  // mode: has a Unicode table
  s.push_back(16);    // glyph height
  for (int g = 0; g < 256; ++g) {
    const Glyph glyph = numbered(g);
    s.append(glyph.begin(), glyph.end());
  }
  for (int g = 0; g < 256; ++g) {
    if (static_cast<std::size_t>(g) < table.size()) {
      for (unsigned c : table[static_cast<std::size_t>(g)])
        put16(s, c);
    }
    put16(s, 0xFFFF);
  }
  return s;
}

// PSF2 with count glyphs and, when given, a UTF-8 table.
std::string psf2(int count, const std::vector<std::string>* table) {
  std::string s;
  put32(s, 0x864AB572);  // magic
  put32(s, 0);           // version
  put32(s, 32);          // header size
  put32(s, table ? 1 : 0);
  put32(s, static_cast<unsigned>(count));
  put32(s, 16);  // bytes per glyph
  put32(s, 16);  // height
  put32(s, 8);   // width
  for (int g = 0; g < count; ++g) {
    const Glyph glyph = numbered(g);
    s.append(glyph.begin(), glyph.end());
  }
  if (table) {
    for (int g = 0; g < count; ++g) {
      if (static_cast<std::size_t>(g) < table->size()) s += (*table)[static_cast<std::size_t>(g)];
      s.push_back('\xFF');
    }
  }
  return s;
}

TEST(Font, Psf1ThroughItsUnicodeTable) {
  const std::string data = psf1({
      {},
      {'A'},
      {0x25B6},  // the font's black triangle, for CP437's 0x10
      {'?'},
      {' ', 0xA0},
      {0x2554, 0xFFFE, 0xC9},  // a sequence after 0xFFFE names no single character
  });
  std::string error;
  const auto psf = parse_psf(data, error);
  ASSERT_TRUE(psf) << error;
  const Font font({*psf});
  EXPECT_FALSE(font.is_fallback());
  EXPECT_EQ(font.glyph('A'), numbered(1));
  EXPECT_EQ(font.glyph(0x10), numbered(2));  // by its look-alike
  EXPECT_EQ(font.glyph(0xC9), numbered(5));  // box corner
  EXPECT_EQ(font.glyph(' '), numbered(4));
  EXPECT_EQ(font.glyph(0xFF), numbered(4));  // the no-break blank
  EXPECT_EQ(font.glyph(0x90), numbered(3));  // E acute only in a sequence: "?"
  EXPECT_EQ(font.glyph('Z'), numbered(3));   // not in the font: "?"
}

TEST(Font, Psf2TableAndLaterFontsFillGaps) {
  const std::vector<std::string> first_table = {"", "A", "\xE2\x95\x94", "?"};  // U+2554
  const std::vector<std::string> second_table = {"", "", "", "", "", "B"};
  std::string error;
  const auto first = parse_psf(psf2(4, &first_table), error);
  ASSERT_TRUE(first) << error;
  const auto second = parse_psf(psf2(6, &second_table), error);
  ASSERT_TRUE(second) << error;
  const Font font({*first, *second});
  EXPECT_EQ(font.glyph('A'), numbered(1));
  EXPECT_EQ(font.glyph(0xC9), numbered(2));
  EXPECT_EQ(font.glyph('B'), numbered(5));  // from the second font
  EXPECT_EQ(font.glyph('C'), numbered(3));  // "?" of the first
}

TEST(Font, WithoutATableTheFontIsInPcOrder) {
  std::string error;
  const auto psf = parse_psf(psf2(256, nullptr), error);
  ASSERT_TRUE(psf) << error;
  const Font font({*psf});
  for (int b : {0x01, 0x41, 0x7F, 0xB0, 0xFE}) {
    EXPECT_EQ(font.glyph(static_cast<std::uint8_t>(b)), numbered(b)) << b;
  }
}

TEST(Font, RefusesWhatIsNotAnEightBySixteenFont) {
  std::string error;
  EXPECT_FALSE(parse_psf("hello, world", error));
  std::string tall = psf1({});
  tall[3] = 14;  // 8 x 14
  EXPECT_FALSE(parse_psf(tall, error));
  EXPECT_FALSE(parse_psf(psf1({}).substr(0, 100), error));  // cut short
  std::string wide = psf2(4, nullptr);
  wide[28] = 9;  // 9 pixels wide
  EXPECT_FALSE(parse_psf(wide, error));
}

TEST(Font, ReadsGzipFiles) {
  const std::string data = psf1({{}, {'A'}});
  const testing::TempFile file("kestrel-font");
  gzFile gz = gzopen(file.path.c_str(), "wb");
  ASSERT_TRUE(gz);
  ASSERT_EQ(gzwrite(gz, data.data(), static_cast<unsigned>(data.size())),
            static_cast<int>(data.size()));
  gzclose(gz);
  const auto read = read_maybe_gzip(file.path);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, data);
}

TEST(Font, MissingFontGivesSolidCellsAndSaysSo) {
  std::string note;
  const Font font = load_console_font({"/nonexistent/kestrel-font.psf.gz"}, note);
  EXPECT_TRUE(font.is_fallback());
  EXPECT_NE(note.find("solid"), std::string::npos) << note;
  Glyph solid;
  solid.fill(0xFF);
  EXPECT_EQ(font.glyph('A'), solid);
  EXPECT_EQ(font.glyph(0xB0), solid);
  EXPECT_EQ(font.glyph(' '), Glyph{});
  EXPECT_EQ(font.glyph(0x00), Glyph{});
}

// The host's own console fonts (console-setup-linux) cover the whole set:
// no byte but "?" itself falls back to the "?" glyph.
TEST(Font, HostFontsCoverEveryByte) {
  std::string note;
  const Font font = load_console_font(font_candidates(), note);
  if (font.is_fallback()) GTEST_SKIP() << note;
  const Glyph& question = font.glyph('?');
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const char32_t c = cp437_to_unicode(byte);
    if (c == 0x20 || c == 0xA0) {
      EXPECT_EQ(font.glyph(byte), Glyph{}) << "blank " << b;
    } else if (b != '?') {
      EXPECT_NE(font.glyph(byte), question) << "byte 0x" << std::hex << b;
      EXPECT_NE(font.glyph(byte), Glyph{}) << "byte 0x" << std::hex << b;
    }
  }
}

}  // namespace
}  // namespace kestrel::host
