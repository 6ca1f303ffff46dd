// Keystrokes as a PC keyboard poll gives them: one byte 1-255 for a
// character, or 0 and a scan code for a key that types none. Shared by the
// terminal's decoder and the window's key events, so both give the same codes.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/types.h"

namespace kestrel::host {

enum class NamedKey {
  up,
  down,
  left,
  right,
  home,
  end,
  page_up,
  page_down,
  insert,
  delete_key,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  shift_tab,
};

// The two-byte keystroke 0, scan.
inline Bytes extended_key(std::uint8_t scan) {
  return Bytes{'\0', static_cast<char>(scan)};
}

// Alt+Esc, the keystroke that ends the program.
inline Bytes alt_escape() {
  return extended_key(0x01);
}

// The keystroke of a named key with these BIOS keyboard flags held
// (bios_keyboard_flags.h): Alt before Ctrl before Shift, as the BIOS
// chooses; Shift leaves the cursor and editing keys' codes as they are.
Bytes named_keystroke(NamedKey key, std::uint8_t flags = 0);

// The same key with these flags held, for a keystroke given by its plain
// code: named keys change as named_keystroke says, others stay as they are.
Bytes with_modifiers(BytesView keystroke, std::uint8_t flags);

// A keystroke and the BIOS keyboard flags of the moment it was typed.
// With "/KEYS" what the window knows besides (platform/key_record.h): the
// key's XT scan code, the character typed and the modifiers held. A
// keystroke with no bytes is a key the PC has no code for, given only to
// "/KEYS".
struct Keystroke {
  Keystroke(Bytes b, std::uint8_t f = 0, std::uint16_t s = 0, std::uint32_t c = 0,
            std::uint8_t m = 0)
      : bytes(std::move(b)), flags(f), scan(s), code_point(c), modifiers(m) {}
  Bytes bytes;
  std::uint8_t flags;
  std::uint16_t scan;
  std::uint32_t code_point;
  std::uint8_t modifiers;
};

// Alt held with the key that types this ASCII character on a US keyboard
// (letters in either case, digits, punctuation, blank, Backspace, Tab and
// Enter); empty when the PC has no Alt form for it.
std::optional<Bytes> alt_keystroke(std::uint8_t ascii);

}  // namespace kestrel::host
