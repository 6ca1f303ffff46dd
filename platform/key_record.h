// A keystroke as the host's keyboard knows it, wider than the PC's poll:
// besides the one or two bytes that poll gives, the key's scan code, the
// character typed and the modifiers held, so that a key the PC has no code
// for (the Super key, a character beyond code page 437) still goes out, and
// goes out as the key that was pressed. Used only under "/KEYS".
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kestrel {

// Bits of KeyRecord::modifiers.
namespace key_modifier {
inline constexpr std::uint8_t left_shift = 0x01;
inline constexpr std::uint8_t right_shift = 0x02;
inline constexpr std::uint8_t ctrl = 0x04;
inline constexpr std::uint8_t alt = 0x08;
inline constexpr std::uint8_t altgr = 0x10;
inline constexpr std::uint8_t super = 0x20;
inline constexpr std::uint8_t num_lock = 0x40;  // on (a state, not a key held)
inline constexpr std::uint8_t caps_lock = 0x80;
}  // namespace key_modifier

struct KeyRecord {
  // What poll_key would give for it (empty: the PC has no code for it).
  Bytes keystroke;
  // The key's XT scan code (set 1), 0xE000 + the second byte for the keys
  // that come with the E0 prefix; 0 when not known (most terminal keys).
  std::uint16_t scan = 0;
  // The code page 437 byte of the character typed, 0 for none.
  std::uint8_t cp437 = 0;
  // The character typed, as typed (Shift and AltGr applied; with Ctrl the
  // character the key types without it); 0 for none.
  std::uint32_t code_point = 0;
  std::uint8_t modifiers = 0;

  // Whether the record says more than its keystroke.
  bool wide() const { return scan != 0 || code_point != 0; }
};

}  // namespace kestrel
