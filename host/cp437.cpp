/*
 * Converts between code page 437 and Unicode, as single characters or as UTF-8 text. Both
 * directions share the upper-half table: a byte indexes it, a character is searched for in it.
 * Typed text is cut into sequences by their lead bytes, and each is decoded strictly and then
 * looked up.
 */
#include "host/cp437.h"

#include "platform/code_page_437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kestrel::host {

namespace {

// Glyphs of 0x00-0x1F (the PC shows symbols where ASCII has controls).
constexpr std::array<char16_t, 32> low_glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

// Characters that look like a glyph of the set without being its own
// character (the set's beta is the sharp s, its micro sign the Greek mu).
constexpr std::array<std::pair<char16_t, std::uint8_t>, 6> look_alikes = {{
    {0x03B2, 0xE1},  // Greek beta
    {0x03BC, 0xE6},  // Greek mu
    {0x2126, 0xEA},  // ohm sign
    {0x2211, 0xE4},  // n-ary summation
    {0x03D5, 0xED},  // phi symbol
    {0x2208, 0xEE},  // element of
}};

}  // namespace

// Neither table holds 0x7F, so it has a case of its own; the upper table begins with 0x80, hence
// the subtraction.
char32_t cp437_to_unicode(std::uint8_t byte) {
  if (byte < 0x20) return low_glyphs[byte];
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return 0x2302;
  return code_page_437_upper[byte - 0x80];
}

// Exact matches are tried before look_alikes. The low glyphs are not searched, so U+2665 gives
// nullopt although byte 0x03 is shown as it.
std::optional<std::uint8_t> unicode_to_cp437(char32_t character) {
  if (character >= 0x20 && character < 0x7F) return static_cast<std::uint8_t>(character);
  for (int b = 0x80; b <= 0xFF; ++b) {
    if (code_page_437_upper[static_cast<std::size_t>(b - 0x80)] == character) {
      return static_cast<std::uint8_t>(b);
    }
  }
  const auto* it = std::find_if(look_alikes.begin(), look_alikes.end(),
                                [&](const auto& entry) { return entry.first == character; });
  if (it != look_alikes.end()) return it->second;
  return std::nullopt;
}

// The lead byte marks the length and holds the top bits, and each byte after it holds six more:
// U+2665 becomes E2 99 A5.
void append_utf8(std::string& out, char32_t c) {
  auto put = [&](std::uint32_t v) { out.push_back(static_cast<char>(v)); };
  const auto v = static_cast<std::uint32_t>(c);
  if (v < 0x80) {
    put(v);
  } else if (v < 0x800) {
    put(0xC0 | (v >> 6));
    put(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    put(0xE0 | (v >> 12));
    put(0x80 | ((v >> 6) & 0x3F));
    put(0x80 | (v & 0x3F));
  } else {
    put(0xF0 | (v >> 18));
    put(0x80 | ((v >> 12) & 0x3F));
    put(0x80 | ((v >> 6) & 0x3F));
    put(0x80 | (v & 0x3F));
  }
}

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  // Only an estimate: a glyph such as U+2665 takes three bytes, and the string grows when needed.
  out.reserve(bytes.size() * 2);
  for (char b : bytes)
    append_utf8(out, cp437_to_unicode(static_cast<std::uint8_t>(b)));
  return out;
}

// 0 means no multi-byte sequence starts here, which includes ASCII. 0xC0 and 0xC1 could only begin
// overlong forms, and leads above 0xF4 only values past U+10FFFF.
int utf8_sequence_length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Takes exactly one sequence of two to four bytes; a lone ASCII character gives nullopt, as its
// length is 0.
std::optional<char32_t> decode_utf8(std::string_view sequence) {
  if (sequence.empty()) return std::nullopt;
  const auto lead = static_cast<std::uint8_t>(sequence[0]);
  const int length = utf8_sequence_length(lead);
  if (length == 0 || sequence.size() != static_cast<std::size_t>(length)) return std::nullopt;
  // Keeps the lead's payload bits: for length 3 the mask is 0x0F, for length 2 it is 0x1F.
  std::uint32_t value = lead & (0x7Fu >> length);
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(sequence[static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3Fu);
  }
  // Indexed by length, to refuse overlong forms: E0 80 80 decodes to 0, below the 0x800 that three
  // bytes must reach.
  static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return static_cast<char32_t>(value);
}

}  // namespace kestrel::host

namespace kestrel::host {

std::string utf8_to_cp437_text(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    const auto lead = static_cast<std::uint8_t>(utf8[0]);
    const auto length = static_cast<std::size_t>(utf8_sequence_length(lead));
    std::optional<char32_t> c;
    if (length != 0 && length <= utf8.size()) c = decode_utf8(utf8.substr(0, length));
    // ASCII comes this way too and passes unchanged, control characters included. After a
    // malformed byte, reading resumes at the very next one.
    if (!c) {
      out.push_back(utf8[0]);
      utf8.remove_prefix(1);
      continue;
    }
    const auto byte = unicode_to_cp437(*c);
    // A valid character that the set lacks becomes a single question mark, however many bytes it
    // took.
    out.push_back(byte ? static_cast<char>(*byte) : '?');
    utf8.remove_prefix(length);
  }
  return out;
}

}  // namespace kestrel::host
