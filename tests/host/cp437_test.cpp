#include "host/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kestrel::host {
namespace {

struct GlyphCase {
  std::uint8_t byte;
  const char* utf8;
};

// A selection across the set: the symbols where ASCII has controls, DEL,
// the C1 range (which must never reach a terminal as C1), the top byte.
constexpr GlyphCase glyphs[] = {
    {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x08, "\u25D8"}, {0x0A, "\u25D9"},
    {0x0D, "\u266A"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {0x20, " "},      {0x41, "A"},
    {0x7E, "~"},      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x84, "\u00E4"}, {0x9B, "\u00A2"},
    {0x9D, "\u00A5"}, {0x9F, "\u0192"}, {0xB0, "\u2591"}, {0xC9, "\u2554"}, {0xDB, "\u2588"},
    {0xE1, "\u00DF"}, {0xE6, "\u00B5"}, {0xFA, "\u00B7"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
};

TEST(Cp437, GlyphsAsUtf8) {
  for (const auto& c : glyphs) {
    EXPECT_EQ(cp437_to_utf8(std::string(1, static_cast<char>(c.byte))), c.utf8)
        << "byte 0x" << std::hex << int{c.byte};
  }
}

// Whatever bytes come in, what goes out decodes as UTF-8 and holds no
// control character of either range, so it cannot drive a terminal.
TEST(Cp437, NoByteBecomesAControl) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  const std::string out = cp437_to_utf8(all);
  std::size_t at = 0;
  int characters = 0;
  while (at < out.size()) {
    const auto lead = static_cast<std::uint8_t>(out[at]);
    const std::size_t length =
        lead < 0x80 ? 1 : static_cast<std::size_t>(utf8_sequence_length(lead));
    ASSERT_NE(length, 0u) << "at " << at;
    const auto c =
        lead < 0x80 ? std::optional<char32_t>(lead) : decode_utf8(out.substr(at, length));
    ASSERT_TRUE(c) << "at " << at;
    EXPECT_FALSE(*c < 0x20 || (*c >= 0x7F && *c <= 0x9F))
        << "control U+" << std::hex << static_cast<std::uint32_t>(*c);
    at += length;
    ++characters;
  }
  EXPECT_EQ(characters, 256);
}

TEST(Cp437, EveryPrintableGlyphMapsBack) {
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(b))), b) << b;
  }
  // Controls are never what a typed character becomes.
  EXPECT_FALSE(unicode_to_cp437(0x263A));     // the smiley of 0x01
  EXPECT_FALSE(unicode_to_cp437(0x2302));     // the house of 0x7F
  EXPECT_FALSE(unicode_to_cp437(0x20AC));     // the euro sign: not in the set
  EXPECT_EQ(unicode_to_cp437(0x03B2), 0xE1);  // beta looks like the set's sharp s
}

TEST(Cp437, Utf8Decoding) {
  EXPECT_EQ(decode_utf8("\xC3\xA9").value_or(0), 0xE9u);
  EXPECT_EQ(decode_utf8("\xE2\x94\x80").value_or(0), 0x2500u);
  EXPECT_EQ(decode_utf8("\xF0\x9F\x98\x80").value_or(0), 0x1F600u);
  EXPECT_FALSE(decode_utf8("\xE0\x80\x80"));  // overlong
  EXPECT_FALSE(decode_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(decode_utf8("\xC3\x28"));      // bad continuation
  EXPECT_FALSE(decode_utf8("\xC3"));          // cut short
}

TEST(Cp437, TypedTextBecomesThePcBytes) {
  EXPECT_EQ(utf8_to_cp437_text("caf\xC3\xA9 1"), "caf\x82 1");
  EXPECT_EQ(utf8_to_cp437_text("\xE2\x82\xAC"), "?");  // no euro on the PC
  EXPECT_EQ(utf8_to_cp437_text("a\xFF"
                               "b"),
            "a\xFF"
            "b");  // not UTF-8: kept as it came
}

}  // namespace
}  // namespace kestrel::host
