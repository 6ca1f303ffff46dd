#include "host/key_codes.h"

#include <iterator>
#include <string_view>

#include "platform/bios_keyboard_flags.h"

namespace kestrel::host {

namespace {

// The BIOS codes of each named key, in NamedKey order: alone, with Shift,
// with Ctrl and with Alt.
struct Codes {
  std::uint8_t plain, with_shift, with_ctrl, with_alt;
};
constexpr Codes named_codes[] = {
    {0x48, 0x48, 0x8D, 0x98},  // up
    {0x50, 0x50, 0x91, 0xA0},  // down
    {0x4B, 0x4B, 0x73, 0x9B},  // left
    {0x4D, 0x4D, 0x74, 0x9D},  // right
    {0x47, 0x47, 0x77, 0x97},  // home
    {0x4F, 0x4F, 0x75, 0x9F},  // end
    {0x49, 0x49, 0x84, 0x99},  // page up
    {0x51, 0x51, 0x76, 0xA1},  // page down
    {0x52, 0x52, 0x92, 0xA2},  // insert
    {0x53, 0x53, 0x93, 0xA3},  // delete
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
    {0x0F, 0x0F, 0x94, 0xA5},  // Shift+Tab (Ctrl+Tab and Alt+Tab with those held)
};
static_assert(std::size(named_codes) == static_cast<std::size_t>(NamedKey::shift_tab) + 1);

}  // namespace

Bytes named_keystroke(NamedKey key, std::uint8_t flags) {
  const Codes& c = named_codes[static_cast<std::size_t>(key)];
  if (flags & bios_keyboard_flags::alt) return extended_key(c.with_alt);
  if (flags & bios_keyboard_flags::ctrl) return extended_key(c.with_ctrl);
  if (flags & bios_keyboard_flags::shift) return extended_key(c.with_shift);
  return extended_key(c.plain);
}

Bytes with_modifiers(BytesView keystroke, std::uint8_t flags) {
  if (keystroke.size() == 2 && keystroke[0] == '\0') {
    for (std::size_t i = 0; i < std::size(named_codes); ++i) {
      if (named_codes[i].plain == static_cast<std::uint8_t>(keystroke[1]))
        return named_keystroke(static_cast<NamedKey>(i), flags);
    }
  }
  return Bytes(keystroke);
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

  const int lower = ascii | 0x20;
  if (lower >= 'a' && lower <= 'z') return extended_key(letters[lower - 'a']);
  const char c = static_cast<char>(ascii);
  if (auto at = top_row.find(c); at != std::string_view::npos) {
    return extended_key(static_cast<std::uint8_t>(0x78 + at));
  }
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
    default:
      return std::nullopt;
  }
}

}  // namespace kestrel::host
