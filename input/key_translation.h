// The whole keyboard as X keysyms ("/KEYS"): what a keystroke of the PC's
// keyboard poll, with the BIOS keyboard flags of the moment it was typed, is
// as a sequence of key presses and releases, the way a keyboard on an X
// display would have sent them:
//
//   cursor, editing, F1-F12    their keysyms, by scan code, Ctrl, Alt and
//   and their modified forms   Shift forms included (Ctrl+Left, Alt+F4)
//   Alt + a character key      Alt_L around the key's character
//   control bytes 1-26         Control_L around the letter; Backspace, Tab,
//                              Enter and Esc stay themselves
//   characters typed with      Shift_L around them (capitals, !@#$%^&*()_+
//   Shift on a US PC keyboard  {}|:"<>? and ~)
//   bytes 0x80-0xFF            the keysym of their code page 437 character
//
// A modifier is pressed before the key and released after it, innermost last:
// Alt+F4 is Alt_L down, F4 down, F4 up, Alt_L up. The flags count for a
// two-byte keystroke only: the BIOS gives Shift+Left the code of Left, while
// a character already says how it was typed (and AltGr, which the flags show
// as Alt, types characters that are no Alt keys).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace kestrel {

struct KeyAction {
  bool down;
  std::uint32_t keysym;

  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// The presses and releases for one keystroke (one byte 1-255, or 0 and a scan
// code) typed with these BIOS keyboard flags; empty for a key X has no keysym
// for.
std::vector<KeyAction> translate_keystroke(BytesView keystroke, std::uint8_t held);

// The keysym of the character a byte 0x80-0xFF shows: the Latin-1 keysym
// where the character is in Latin-1, else 0x01000000 + its code point.
std::uint32_t cp437_keysym(std::uint8_t byte);

}  // namespace kestrel
