#include "input/key_translation.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#include "input/unicode_keysyms.h"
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

namespace record {

namespace m = key_modifier;

constexpr std::uint16_t e0(std::uint8_t second) {
  return static_cast<std::uint16_t>(0xE000 | second);
}

// The keys that type no character, by scan code.
struct NamedScan {
  std::uint16_t scan;
  std::uint32_t keysym;
};
constexpr NamedScan named_scans[] = {
    {0x01, 0xFF1B},         {0x0E, xk::backspace},  {0x0F, xk::tab},
    {0x1C, xk::return_key}, {0x3A, 0xFFE5},         {0x45, 0xFF7F},
    {e0(0x37), xk::print},  {e0(0x46), 0xFF13},     {e0(0x47), xk::home},
    {e0(0x48), xk::up},     {e0(0x49), xk::prior},  {e0(0x4B), xk::left},
    {e0(0x4D), xk::right},  {e0(0x4F), xk::end},    {e0(0x50), xk::down},
    {e0(0x51), xk::next},   {e0(0x52), xk::insert}, {e0(0x53), xk::delete_key},
    {e0(0x5B), 0xFFEB},     {e0(0x5C), 0xFFEC},     {e0(0x5D), 0xFF67},
};
// The keypad's operators: their keysyms whatever character they type.
constexpr NamedScan keypad_operators[] = {
    {e0(0x1C), xk::kp_enter}, {e0(0x35), xk::kp_divide}, {0x37, xk::kp_multiply},
    {0x4A, xk::kp_subtract},  {0x4E, xk::kp_add},
};

// The keypad's digit keys: the digit with Num Lock on, else the cursor key
// (Shift choosing the other one, as X does).
struct KeypadKey {
  std::uint8_t scan;
  std::uint32_t digit, cursor;
};
constexpr KeypadKey keypad_keys[] = {
    {0x47, 0xFFB7, 0xFF95}, {0x48, 0xFFB8, 0xFF97}, {0x49, 0xFFB9, 0xFF9A}, {0x4B, 0xFFB4, 0xFF96},
    {0x4C, 0xFFB5, 0xFF9D}, {0x4D, 0xFFB6, 0xFF98}, {0x4F, 0xFFB1, 0xFF9C}, {0x50, 0xFFB2, 0xFF99},
    {0x51, 0xFFB3, 0xFF9B}, {0x52, 0xFFB0, 0xFF9E}, {0x53, 0xFFAE, 0xFF9F},
};

// The modifier keys: they go out only around the other keys.
constexpr std::uint16_t modifier_scans[] = {0x2A, 0x36, 0x1D, e0(0x1D), 0x38, e0(0x38)};
// Scroll Lock pans the view; the server never needs it.
constexpr std::uint16_t scroll_lock = 0x46;

// The keysym of the record's key; 0 for a key that sends nothing by itself;
// none when the record cannot say (the keystroke then says what it can).
std::optional<std::uint32_t> keysym_of(const KeyRecord& r) {
  for (const std::uint16_t s : modifier_scans) {
    if (r.scan == s) return 0;
  }
  if (r.scan == scroll_lock) return 0;
  const bool shifted = r.modifiers & (m::left_shift | m::right_shift);
  for (const KeypadKey& k : keypad_keys) {
    if (r.scan == k.scan) return ((r.modifiers & m::num_lock) != 0) != shifted ? k.digit : k.cursor;
  }
  for (const NamedScan& k : keypad_operators) {
    if (r.scan == k.scan) return k.keysym;
  }
  // A character is itself whatever key typed it: a keyboard remapped for a
  // character it lacks gives that character on a key of another name.
  if (r.code_point >= 0x20) return keysym_of_character(r.code_point);
  for (const NamedScan& k : named_scans) {
    if (r.scan == k.scan) return k.keysym;
  }
  return std::nullopt;
}

std::vector<KeyAction> around(std::uint8_t modifiers, std::uint32_t keysym) {
  static constexpr std::pair<std::uint8_t, std::uint32_t> order[] = {
      {m::left_shift, xk::shift_l}, {m::right_shift, 0xFFE2}, {m::ctrl, xk::control_l},
      {m::alt, xk::alt_l},          {m::altgr, 0xFE03},       {m::super, 0xFFEB}};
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

}  // namespace record

}  // namespace

std::uint32_t keysym_of_character(std::uint32_t code_point) {
  if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) return 0;
  if (code_point <= 0xFF) return code_point;
  const UnicodeKeysym* const first = unicode_keysyms;
  const UnicodeKeysym* const last = unicode_keysyms + unicode_keysym_count;
  const UnicodeKeysym* found =
      std::lower_bound(first, last, code_point,
                       [](const UnicodeKeysym& k, std::uint32_t c) { return k.code_point < c; });
  if (found != last && found->code_point == code_point) return found->keysym;
  return 0x01000000u + code_point;
}

std::vector<KeyAction> translate_key_record(const KeyRecord& r, std::uint8_t flags) {
  if (!r.wide()) return translate_keystroke(r.keystroke, flags);
  const std::optional<std::uint32_t> keysym = record::keysym_of(r);
  if (!keysym) return translate_keystroke(r.keystroke, flags);
  if (*keysym == 0) return {};
  std::uint8_t modifiers = r.modifiers & ~(key_modifier::num_lock | key_modifier::caps_lock);
  // The Super key itself is not held around itself.
  if (*keysym == 0xFFEB || *keysym == 0xFFEC) modifiers &= ~key_modifier::super;
  // The host keeps Ctrl+Alt+Delete for itself; Ctrl+Alt+End stands for it.
  const std::uint8_t ctrl_alt = key_modifier::ctrl | key_modifier::alt;
  if (*keysym == xk::end && (modifiers & ctrl_alt) == ctrl_alt)
    return record::around(modifiers, xk::delete_key);
  return record::around(modifiers, *keysym);
}

std::vector<std::uint32_t> xt_keycodes(const KeyRecord& r, const std::vector<KeyAction>& actions) {
  static constexpr std::pair<std::uint32_t, std::uint32_t> modifier_codes[] = {
      {xk::shift_l, 0x2A}, {0xFFE2, 0x36}, {xk::control_l, 0x1D},
      {xk::alt_l, 0x38},   {0xFE03, 0xB8}, {0xFFEB, 0xDB}};
  const auto code_of = [](std::uint16_t scan) -> std::uint32_t {
    return (scan & 0xFF00) == 0xE000 ? 0x80u | (scan & 0x7Fu) : scan;
  };
  if (r.scan == 0 || r.scan > 0xE0FF || (r.scan > 0xFF && r.scan < 0xE000)) return {};
  // The key sent is the key pressed, but for the one key sent for another:
  // Ctrl+Alt+End is Ctrl+Alt+Delete.
  const std::uint32_t key =
      !actions.empty() && r.scan == 0xE04F &&
              std::any_of(actions.begin(), actions.end(),
                          [](const KeyAction& a) { return a.keysym == xk::delete_key; })
          ? code_of(0xE053)
          : code_of(r.scan);
  std::vector<std::uint32_t> codes;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    // The key is the innermost pair: the middle two actions.
    const bool is_key = i == actions.size() / 2 - 1 || i == actions.size() / 2;
    std::uint32_t code = is_key ? key : 0;
    for (const auto& [keysym, modifier_code] : modifier_codes) {
      if (!is_key && actions[i].keysym == keysym) code = modifier_code;
    }
    if (code == 0) return {};
    codes.push_back(code);
  }
  return codes;
}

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
