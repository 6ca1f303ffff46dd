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

#include "platform/key_record.h"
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

// The presses and releases for a wide keystroke record (key_record.h), as an
// X keyboard sends that key: the keypad by its scan code (KP_ keysyms, Num
// Lock and Shift choosing digit or cursor key), a character as its keysym
// (legacy ones included) whatever key typed it, Super, Menu, Pause, Print,
// Caps Lock and Num Lock as themselves, and around it the modifiers the record says were held:
// Shift_L or Shift_R, Control_L, Alt_L, ISO_Level3_Shift (AltGr), Super_L.
// A record that says no more than its keystroke goes as translate_keystroke.
std::vector<KeyAction> translate_key_record(const KeyRecord& record, std::uint8_t flags);

// The XT keycode of each of a record's actions (translate_key_record's), for
// QEMU's extended key event: the key's own scan code (an E0 key as 0x80 |
// its second byte), and the modifiers' (Shift 0x2A or 0x36, Ctrl 0x1D, Alt
// 0x38, AltGr 0xB8, Super 0xDB). Empty when the record has no scan code.
std::vector<std::uint32_t> xt_keycodes(const KeyRecord& record,
                                       const std::vector<KeyAction>& actions);

// The keysym of the character a byte 0x80-0xFF shows: the Latin-1 keysym
// where the character is in Latin-1, else 0x01000000 + its code point.
std::uint32_t cp437_keysym(std::uint8_t byte);

}  // namespace kestrel
