/*
 * Converts cut text between the host's form and the two wire forms, changing line ends on the way.
 * Both functions that must understand UTF-8 use one strict decoder on the front of the remaining
 * text; where it finds no character they write a replacement and move on one byte, so the loop
 * always advances. CR LF is shortened by skipping just the CR, and the LF is copied on the next
 * round. Text for the extended form is copied without being decoded.
 */
#include "rfb/clipboard_text.h"

#include <cstdint>
#include <optional>

namespace kestrel {

namespace {

struct Character {
  std::uint32_t code = 0;
  std::size_t length = 1;  // bytes it took
};

// The character that begins text (not empty), or nothing when its bytes are
// no well-formed UTF-8 (overlong forms, surrogates and numbers beyond
// U+10FFFF included); then the first byte alone is to be taken as broken.
std::optional<Character> next_character(BytesView text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead < 0x80) return Character{lead, 1};
  std::size_t length = 0;
  std::uint32_t code = 0;
  // The smallest number that needs this many bytes. It exposes overlong forms: C0 80 decodes to 0,
  // below 0x80, and is refused.
  std::uint32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1Fu;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0Fu;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07u;
    least = 0x10000;
  } else {
    // A continuation byte (80-BF) or F8-FF cannot begin a character.
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each further byte adds 6 bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
    code = code << 6 | (b & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Character{code, length};
}

// Does not check the number; the callers pass only 0-FF or FFFD. E9 becomes C3 A9.
void append_utf8(Bytes& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A CR that ends the text or stands alone does not match, and so is kept.
bool crlf_at(BytesView text, std::size_t i) {
  return text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
}

}  // namespace

Bytes latin1_to_host(BytesView latin1) {
  Bytes out;
  out.reserve(latin1.size());
  for (std::size_t i = 0; i < latin1.size(); ++i) {
    if (latin1[i] == '\0' || crlf_at(latin1, i)) continue;
    // The cast matters where char is signed: E9 would otherwise widen to FFFFFFE9.
    append_utf8(out, static_cast<std::uint8_t>(latin1[i]));
  }
  return out;
}

Bytes host_to_latin1(BytesView utf8) {
  Bytes out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    if (crlf_at(utf8, i)) {
      ++i;
      continue;
    }
    const std::optional<Character> c = next_character(utf8.substr(i));
    if (!c) {
      // One '?' for each broken byte: a text ending in E2 82 gets two, while a whole E2 82 AC gets
      // one below.
      out += '?';
      ++i;
      continue;
    }
    out += c->code <= 0xFF ? static_cast<char>(c->code) : '?';
    i += c->length;
  }
  return out;
}

Bytes extended_to_host(BytesView utf8) {
  // Without a NUL, find gives npos and the whole text is kept.
  utf8 = utf8.substr(0, utf8.find('\0'));
  Bytes out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    if (crlf_at(utf8, i)) {
      ++i;
      continue;
    }
    const std::optional<Character> c = next_character(utf8.substr(i));
    if (!c) {
      append_utf8(out, 0xFFFD);
      ++i;
      continue;
    }
    out.append(utf8.substr(i, c->length));
    i += c->length;
  }
  return out;
}

Bytes host_to_extended(BytesView utf8) {
  Bytes out;
  out.reserve(utf8.size() + utf8.size() / 32 + 1);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Looks back in the input, not the output, so LF LF becomes CR LF CR LF and an existing CR LF
    // is unchanged. The test for i == 0 keeps the look back inside the text.
    if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r')) out += '\r';
    out += utf8[i];
  }
  // Added even to an empty text, which becomes a single NUL.
  out += '\0';
  return out;
}

}  // namespace kestrel
