// The legacy X keysyms of characters, as X's keysymdef.h defines them (the
// table is generated from it: scripts/unicode_keysyms.py).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel {

struct UnicodeKeysym {
  std::uint32_t code_point;
  std::uint32_t keysym;
};

// Sorted by code point; no character of Latin-1 is in it.
extern const UnicodeKeysym unicode_keysyms[];
extern const std::size_t unicode_keysym_count;

// The keysym an X keyboard sends for a character: Latin-1 as itself, then
// the legacy keysym where X defines one (EURO SIGN 0x20AC, l with stroke
// 0x1B3), else 0x01000000 + the code point. 0 for a control character.
std::uint32_t keysym_of_character(std::uint32_t code_point);

}  // namespace kestrel
