// The PC's character set (code page 437) and the UTF-8 the host speaks.
//
// Every byte value has a glyph, the control range 0x00-0x1F and 0x7F
// included, so a byte string shown through this table can never become a
// terminal control. Bytes 0x00 and 0xFF show as blanks, as on a PC screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::host {

// The Unicode character of the glyph the PC shows for this byte.
char32_t cp437_to_unicode(std::uint8_t byte);

// The byte whose glyph is this character. The bytes 0x00-0x1F and 0x7F are
// never given (a typed smiley must not turn into a control key), nor any
// byte for U+0020-U+007E: those are ASCII and stand for themselves.
std::optional<std::uint8_t> unicode_to_cp437(char32_t character);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t character);

// The glyphs of a byte string, as UTF-8.
std::string cp437_to_utf8(std::string_view bytes);

// The length of the UTF-8 sequence a lead byte starts (2-4), or 0 for a byte
// that cannot start one (ASCII, a continuation byte, 0xC0, 0xC1, 0xF5-0xFF).
int utf8_sequence_length(std::uint8_t lead);

// Decodes one complete sequence of utf8_sequence_length(lead) bytes; empty
// for an overlong form, a surrogate, a value above U+10FFFF or a bad
// continuation byte.
std::optional<char32_t> decode_utf8(std::string_view sequence);

}  // namespace kestrel::host

namespace kestrel::host {

// Text typed at the host (UTF-8) as the PC's bytes: each character that has
// a glyph becomes its byte, one that has none becomes "?"; bytes that are not
// UTF-8 at all are kept as they came.
std::string utf8_to_cp437_text(std::string_view utf8);

}  // namespace kestrel::host
