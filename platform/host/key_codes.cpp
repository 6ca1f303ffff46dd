/*
 * Turns host keys into the PC's extended keystrokes: each result is extended_key applied to one
 * code, chosen by a switch for named keys and by tables for Alt with a typed character. The two
 * functions keep no state and do not call each other. An Alt byte is tried as letter, top row,
 * punctuation and control byte in turn, and nullopt tells the caller that none matched.
 */
#include "platform/host/key_codes.h"

#include <string_view>

namespace kestrel::host {

Bytes named_keystroke(NamedKey key) {
  switch (key) {
    case NamedKey::up:
      return extended_key(0x48);
    case NamedKey::down:
      return extended_key(0x50);
    case NamedKey::left:
      return extended_key(0x4B);
    case NamedKey::right:
      return extended_key(0x4D);
    case NamedKey::home:
      return extended_key(0x47);
    case NamedKey::end:
      return extended_key(0x4F);
    case NamedKey::page_up:
      return extended_key(0x49);
    case NamedKey::page_down:
      return extended_key(0x51);
    case NamedKey::insert:
      return extended_key(0x52);
    case NamedKey::delete_key:
      return extended_key(0x53);
    case NamedKey::f11:
      return extended_key(0x85);
    case NamedKey::f12:
      return extended_key(0x86);
    case NamedKey::shift_tab:
      return extended_key(0x0F);
    // A key without a case above lands here, so one outside the F1-F10 run needs its own case. The
    // distance from f1 is added to 0x3B: f3 gives 0x3D.
    default:  // F1-F10 are consecutive
      return extended_key(
          static_cast<std::uint8_t>(0x3B + static_cast<int>(key) - static_cast<int>(NamedKey::f1)));
  }
}

std::optional<Bytes> alt_keystroke(std::uint8_t ascii) {
  // Scan codes of the letter keys, a to z.
  static constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                               0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                               0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  // The top row gives Alt codes 0x78-0x83 for 1-9, 0, - and =, shifted or not.
  static constexpr std::string_view top_row = "1234567890-=";
  static constexpr std::string_view top_row_shifted = "!@#$%^&*()_+";
  struct Punctuation {
    char plain, shifted;
    std::uint8_t scan;
  };
  static constexpr Punctuation punctuation[] = {
      {'[', '{', 0x1A},  {']', '}', 0x1B}, {';', ':', 0x27}, {'\'', '"', 0x28}, {'`', '~', 0x29},
      {'\\', '|', 0x2B}, {',', '<', 0x33}, {'.', '>', 0x34}, {'/', '?', 0x35},  {' ', ' ', 0x39},
  };

  // Setting bit 0x20 folds capitals onto small letters: 'Q' (0x51) becomes 'q', index 16, code
  // 0x10.
  const int lower = ascii | 0x20;
  if (lower >= 'a' && lower <= 'z') return extended_key(letters[lower - 'a']);
  const char c = static_cast<char>(ascii);
  if (auto at = top_row.find(c); at != std::string_view::npos) {
    return extended_key(static_cast<std::uint8_t>(0x78 + at));
  }
  // Positions must match those in top_row: '@' stands at 1, as '2' does, so both give 0x79.
  if (auto at = top_row_shifted.find(c); at != std::string_view::npos) {
    return extended_key(static_cast<std::uint8_t>(0x78 + at));
  }
  for (const auto& p : punctuation) {
    if (c == p.plain || c == p.shifted) return extended_key(p.scan);
  }
  switch (ascii) {
    case 0x08:
    case 0x7F:
      return extended_key(0x0E);  // Alt+Backspace
    case 0x09:
      return extended_key(0xA5);  // Alt+Tab
    case 0x0D:
    case 0x0A:
      return extended_key(0x1C);  // Alt+Enter
    // Reached by bytes such as 0x1B and everything from 0x80 up.
    default:
      return std::nullopt;
  }
}

}  // namespace kestrel::host
