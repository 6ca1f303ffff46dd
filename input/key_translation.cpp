#include "input/key_translation.h"

#include <iterator>
#include <optional>
#include <string_view>

#include "platform/bios_keyboard_flags.h"
#include "platform/code_page_437.h"

namespace kestrel {

namespace {

namespace flags = bios_keyboard_flags;

// X keysyms (X11/keysymdef.h).
namespace xk {
constexpr std::uint32_t backspace = 0xFF08, tab = 0xFF09, return_key = 0xFF0D;
constexpr std::uint32_t home = 0xFF50, left = 0xFF51, up = 0xFF52, right = 0xFF53, down = 0xFF54;
constexpr std::uint32_t prior = 0xFF55, next = 0xFF56, end = 0xFF57, print = 0xFF61;
constexpr std::uint32_t insert = 0xFF63, delete_key = 0xFFFF;
constexpr std::uint32_t kp_enter = 0xFF8D, kp_begin = 0xFF9D, kp_multiply = 0xFFAA, kp_add = 0xFFAB,
                        kp_subtract = 0xFFAD, kp_divide = 0xFFAF;
constexpr std::uint32_t f1 = 0xFFBE, f11 = 0xFFC8, f12 = 0xFFC9;
constexpr std::uint32_t shift_l = 0xFFE1, control_l = 0xFFE3, alt_l = 0xFFE9;
}  // namespace xk

constexpr std::uint8_t shift = flags::left_shift;
constexpr std::uint8_t ctrl = flags::ctrl;
constexpr std::uint8_t alt = flags::alt;

// The character keys of a US PC keyboard by scan code, unshifted and
// shifted: three rows from Q, A and the backslash left of Z, and the top row
// (whose Alt forms have codes of their own, 0x78-0x83).
struct KeyRow {
  std::uint8_t first_scan;
  std::string_view plain, shifted;
};
constexpr KeyRow character_rows[] = {
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};
constexpr KeyRow alt_top_row = {0x78, "1234567890-=", "!@#$%^&*()_+"};

// What a two-byte keystroke stands for: the modifiers its code implies and
// the key's keysym, and another keysym when Shift is held too.
struct ExtendedKey {
  std::uint8_t modifiers;
  std::uint32_t keysym;
  std::uint32_t shifted = 0;  // 0: the same keysym
};

// The cursor and editing keys with their plain, Ctrl and Alt codes; the
// BIOS gives them with Shift under the plain code.
struct CursorKey {
  std::uint32_t keysym;
  std::uint8_t plain, with_ctrl, with_alt;
};
constexpr CursorKey cursor_keys[] = {
    {xk::home, 0x47, 0x77, 0x97},   {xk::up, 0x48, 0x8D, 0x98},
    {xk::prior, 0x49, 0x84, 0x99},  {xk::left, 0x4B, 0x73, 0x9B},
    {xk::right, 0x4D, 0x74, 0x9D},  {xk::end, 0x4F, 0x75, 0x9F},
    {xk::down, 0x50, 0x91, 0xA0},   {xk::next, 0x51, 0x76, 0xA1},
    {xk::insert, 0x52, 0x92, 0xA2}, {xk::delete_key, 0x53, 0x93, 0xA3},
};

// Keys whose codes follow no pattern.
struct OddKey {
  std::uint8_t scan;
  ExtendedKey key;
};
constexpr OddKey odd_keys[] = {
    {0x03, {ctrl, '2', '@'}},  // Ctrl+@
    {0x0E, {alt, xk::backspace}},
    {0x0F, {shift, xk::tab}},
    {0x1C, {alt, xk::return_key}},
    {0x39, {alt, ' '}},
    {0x72, {ctrl, xk::print}},
    {0x94, {ctrl, xk::tab}},
    {0xA5, {alt, xk::tab}},
    // The keypad's keys that give codes of their own.
    {0x37, {alt, xk::kp_multiply}},
    {0x4A, {alt, xk::kp_subtract}},
    {0x4C, {0, xk::kp_begin}},
    {0x4E, {alt, xk::kp_add}},
    {0x8E, {ctrl, xk::kp_subtract}},
    {0x8F, {ctrl, xk::kp_begin}},
    {0x90, {ctrl, xk::kp_add}},
    {0x95, {ctrl, xk::kp_divide}},
    {0x96, {ctrl, xk::kp_multiply}},
    {0xA4, {alt, xk::kp_divide}},
    {0xA6, {alt, xk::kp_enter}},
};

std::optional<ExtendedKey> function_key(std::uint8_t scan) {
  // F1-F10 in four runs of ten codes: plain, Shift, Ctrl, Alt.
  static constexpr std::uint8_t runs[][2] = {{0x3B, 0}, {0x54, shift}, {0x5E, ctrl}, {0x68, alt}};
  for (const auto& [first, modifiers] : runs) {
    if (scan >= first && scan < first + 10) return ExtendedKey{modifiers, xk::f1 + scan - first};
  }
  // F11 and F12 in pairs, in the same order.
  if (scan >= 0x85 && scan <= 0x8C) {
    const int pair = (scan - 0x85) / 2;
    return ExtendedKey{runs[pair][1], (scan - 0x85) % 2 == 0 ? xk::f11 : xk::f12};
  }
  return std::nullopt;
}

std::optional<ExtendedKey> extended_key(std::uint8_t scan) {
  if (auto f = function_key(scan)) return f;
  for (const CursorKey& k : cursor_keys) {
    if (scan == k.plain) return ExtendedKey{0, k.keysym};
    if (scan == k.with_ctrl) return ExtendedKey{ctrl, k.keysym};
    if (scan == k.with_alt) return ExtendedKey{alt, k.keysym};
  }
  for (const KeyRow& row : character_rows) {
    const std::size_t at = static_cast<std::size_t>(scan - row.first_scan);
    if (scan >= row.first_scan && at < row.plain.size()) {
      return ExtendedKey{alt, static_cast<std::uint8_t>(row.plain[at]),
                         static_cast<std::uint8_t>(row.shifted[at])};
    }
  }
  const std::size_t at = static_cast<std::size_t>(scan - alt_top_row.first_scan);
  if (scan >= alt_top_row.first_scan && at < alt_top_row.plain.size()) {
    return ExtendedKey{alt, static_cast<std::uint8_t>(alt_top_row.plain[at]),
                       static_cast<std::uint8_t>(alt_top_row.shifted[at])};
  }
  for (const OddKey& k : odd_keys) {
    if (scan == k.scan) return k.key;
  }
  return std::nullopt;
}

// Whether a US PC keyboard types this printable ASCII character with Shift.
bool typed_with_shift(std::uint8_t c) {
  for (const KeyRow& row : character_rows) {
    if (row.shifted.find(static_cast<char>(c)) != std::string_view::npos) return true;
  }
  return alt_top_row.shifted.find(static_cast<char>(c)) != std::string_view::npos;
}

// The key pressed and released inside its modifiers.
std::vector<KeyAction> around(std::uint8_t modifiers, std::uint32_t keysym) {
  static constexpr std::pair<std::uint8_t, std::uint32_t> order[] = {
      {shift, xk::shift_l}, {ctrl, xk::control_l}, {alt, xk::alt_l}};
  std::vector<KeyAction> out;
  for (const auto& [bit, modifier] : order) {
    if (modifiers & bit) out.push_back({true, modifier});
  }
  out.push_back({true, keysym});
  out.push_back({false, keysym});
  for (auto it = std::rbegin(order); it != std::rend(order); ++it) {
    if (modifiers & it->first) out.push_back({false, it->second});
  }
  return out;
}

std::vector<KeyAction> character(std::uint8_t b) {
  switch (b) {
    case 0x08:
    case 0x09:
    case 0x0D:
    case 0x1B:
      return around(0, 0xFF00u | b);
    case 0x1C:
      return around(ctrl, '\\');
    case 0x1D:
      return around(ctrl, ']');
    case 0x1E:  // the PC types it as Ctrl+6 and Ctrl+- (below)
      return around(ctrl, '6');
    case 0x1F:
      return around(ctrl, '-');
    case 0x7F:  // Ctrl+Backspace
      return around(ctrl, xk::backspace);
    default:
      break;
  }
  if (b < 0x20) return around(ctrl, 'a' + b - 1u);
  if (b >= 0x80) return around(0, cp437_keysym(b));
  return around(typed_with_shift(b) ? shift : 0, b);
}

}  // namespace

std::uint32_t cp437_keysym(std::uint8_t byte) {
  const std::uint32_t c = byte < 0x80 ? byte : code_page_437_upper[byte - 0x80u];
  return c <= 0xFF ? c : 0x01000000u + c;
}

std::vector<KeyAction> translate_keystroke(BytesView keystroke, std::uint8_t held) {
  if (keystroke.empty()) return {};
  const std::uint8_t first = byte_at(keystroke, 0);
  if (first != 0) return character(first);
  if (keystroke.size() < 2) return {};
  const auto key = extended_key(byte_at(keystroke, 1));
  if (!key) return {};
  const std::uint8_t modifiers =
      key->modifiers | (held & flags::shift ? shift : 0) | (held & (ctrl | alt));
  // The host keeps Ctrl+Alt+Delete for itself; Ctrl+Alt+End stands for it,
  // as in the remote-desktop programs.
  if (key->keysym == xk::end && (modifiers & ctrl) && (modifiers & alt))
    return around(modifiers, xk::delete_key);
  return around(modifiers, modifiers & shift && key->shifted ? key->shifted : key->keysym);
}

}  // namespace kestrel
