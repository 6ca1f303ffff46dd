#include "host/key_decoder.h"

#include <algorithm>

#include "host/cp437.h"
#include "host/key_codes.h"
#include "platform/bios_keyboard_flags.h"

namespace kestrel::host {

namespace {

constexpr char esc = 0x1B;

// A control sequence's first parameter, or 1 when there is none; empty when
// the parameters are not plain numbers (private forms such as "?1").
std::optional<int> first_parameter(std::string_view parameters) {
  const auto semicolon = parameters.find(';');
  const std::string_view first = parameters.substr(0, semicolon);
  if (first.empty()) return 1;
  int value = 0;
  for (char c : first) {
    if (c < '0' || c > '9' || value > 999) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The key a final letter names, the same after "ESC [" and "ESC O" (cursor
// keys, Home, End, F1-F4); empty for any other letter.
Bytes final_letter_key(char final) {
  switch (final) {
    case 'A':
      return named_keystroke(NamedKey::up);
    case 'B':
      return named_keystroke(NamedKey::down);
    case 'C':
      return named_keystroke(NamedKey::right);
    case 'D':
      return named_keystroke(NamedKey::left);
    case 'H':
      return named_keystroke(NamedKey::home);
    case 'F':
      return named_keystroke(NamedKey::end);
    case 'P':  // F1-F4; after "ESC [" they carry modifiers: ESC [ 1 ; 2 P
      return named_keystroke(NamedKey::f1);
    case 'Q':
      return named_keystroke(NamedKey::f2);
    case 'R':
      return named_keystroke(NamedKey::f3);
    case 'S':
      return named_keystroke(NamedKey::f4);
    default:
      return {};
  }
}

// The BIOS keyboard flags of an xterm modifier value: 1 + Shift 1, Alt 2,
// Ctrl 4, Meta 8 (taken as Alt).
std::uint8_t modifier_flags(int value) {
  namespace f = bios_keyboard_flags;
  const int held = value - 1;
  if (held <= 0 || held > 15) return 0;
  return static_cast<std::uint8_t>((held & 1 ? f::left_shift : 0) | (held & 2 ? f::alt : 0) |
                                   (held & 4 ? f::ctrl : 0) | (held & 8 ? f::alt : 0));
}

// The modifiers of "ESC [ parameters final": its second parameter.
std::uint8_t csi_modifiers(std::string_view parameters) {
  const auto semicolon = parameters.find(';');
  if (semicolon == std::string_view::npos) return 0;
  const auto value = first_parameter(parameters.substr(semicolon + 1));
  return value ? modifier_flags(*value) : 0;
}

// The key of "ESC [ parameters final", without its modifiers.
Bytes csi_key(std::string_view parameters, char final) {
  const auto p = first_parameter(parameters);
  if (!p) return {};
  if (final == 'Z') return named_keystroke(NamedKey::shift_tab);
  if (final != '~') return final_letter_key(final);
  switch (*p) {
    case 1:
    case 7:
      return named_keystroke(NamedKey::home);
    case 2:
      return named_keystroke(NamedKey::insert);
    case 3:
      return named_keystroke(NamedKey::delete_key);
    case 4:
    case 8:
      return named_keystroke(NamedKey::end);
    case 5:
      return named_keystroke(NamedKey::page_up);
    case 6:
      return named_keystroke(NamedKey::page_down);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return named_keystroke(static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + *p - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return named_keystroke(static_cast<NamedKey>(static_cast<int>(NamedKey::f6) + *p - 17));
    case 23:
      return named_keystroke(NamedKey::f11);
    case 24:
      return named_keystroke(NamedKey::f12);
    default:
      return {};
  }
}

// The key of "ESC O final" (application cursor keys, F1-F4, keypad Enter).
Bytes ss3_key(char final) {
  if (final == 'M') return "\r";  // keypad Enter
  return final_letter_key(final);
}

namespace f = bios_keyboard_flags;

// rxvt's Shift+F3 to Shift+F10: ESC [ 25 ~ to ESC [ 34 ~, with gaps as its
// F-key codes have them (its Shift+F1 and Shift+F2 are F11 and F12).
std::optional<NamedKey> rxvt_shifted_function_key(int parameter) {
  static constexpr std::pair<int, NamedKey> keys[] = {
      {25, NamedKey::f3}, {26, NamedKey::f4}, {28, NamedKey::f5}, {29, NamedKey::f6},
      {31, NamedKey::f7}, {32, NamedKey::f8}, {33, NamedKey::f9}, {34, NamedKey::f10}};
  for (const auto& [p, key] : keys) {
    if (p == parameter) return key;
  }
  return std::nullopt;
}

// rxvt's modified keys: the final byte says the modifiers instead of a
// parameter: "~" none, "$" Shift, "^" Ctrl, "@" Ctrl+Shift (ESC [ 5 ^ is
// Ctrl+PgUp); Shift+arrows end in a-d (ESC [ a).
struct RxvtKey {
  Bytes key;
  std::uint8_t flags = 0;
};
std::optional<RxvtKey> rxvt_key(std::string_view parameters, char final) {
  if (final >= 'a' && final <= 'd' && parameters.empty()) {
    return RxvtKey{final_letter_key(static_cast<char>(final - 'a' + 'A')), f::left_shift};
  }
  std::uint8_t flags = 0;
  switch (final) {
    case '$':
      flags = f::left_shift;
      break;
    case '^':
      flags = f::ctrl;
      break;
    case '@':
      flags = f::ctrl | f::left_shift;
      break;
    case '~':
      break;
    default:
      return std::nullopt;
  }
  const auto p = first_parameter(parameters);
  if (!p || parameters.find(';') != std::string_view::npos) return std::nullopt;
  if (const auto shifted = rxvt_shifted_function_key(*p)) {
    return RxvtKey{named_keystroke(*shifted), static_cast<std::uint8_t>(flags | f::left_shift)};
  }
  if (final == '~') return std::nullopt;  // the others are xterm's too: csi_key has them
  return RxvtKey{csi_key(parameters, '~'), flags};
}

struct Sequence {
  bool complete = false;
  std::size_t length = 0;  // bytes of the whole sequence, ESC included
  Bytes key;               // empty for a sequence that names no PC key
  std::uint8_t flags = 0;  // the modifiers it says were held
};

// Longest parameter run taken as one sequence; a longer one is dropped.
constexpr std::size_t max_parameters = 16;

Sequence parse_csi(std::string_view s) {
  if (s.size() < 3) return {};
  if (s[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
    if (s.size() < 4) return {};
    const char f = s[3];
    if (f >= 'A' && f <= 'E') {
      return {true, 4,
              named_keystroke(static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + (f - 'A')))};
    }
    return {true, 4, {}};
  }
  std::size_t i = 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F)
    ++i;
  const std::size_t parameters_end = i;
  // rxvt ends a Shift form in "$", which ECMA-48 would take for the start of
  // intermediates: ESC [ 2 $ is Shift+Insert.
  if (i < s.size() && s[i] == '$' && i - 2 <= max_parameters) {
    if (const auto r = rxvt_key(s.substr(2, i - 2), '$'))
      return {true, i + 1, with_modifiers(r->key, r->flags), r->flags};
  }
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F)
    ++i;
  if (i - 2 > max_parameters) return {true, i, {}};
  if (i == s.size()) return {};
  const char final = s[i];
  if (final < 0x40 || final > 0x7E) return {true, i, {}};  // broken: the odd byte goes on alone
  if (parameters_end != i) return {true, i + 1, {}};       // intermediates: no key of ours
  const std::string_view parameters = s.substr(2, parameters_end - 2);
  if (const auto r = rxvt_key(parameters, final))
    return {true, i + 1, with_modifiers(r->key, r->flags), r->flags};
  const std::uint8_t flags = csi_modifiers(parameters);
  return {true, i + 1, with_modifiers(csi_key(parameters, final), flags), flags};
}

Sequence parse_ss3(std::string_view s) {
  std::size_t i = 2;  // a modifier's digits may come first: ESC O 5 P
  int modifier = 0;
  while (i < s.size() && i < 6 && s[i] >= '0' && s[i] <= '9') {
    modifier = modifier * 10 + (s[i] - '0');
    ++i;
  }
  if (i >= s.size()) return {};
  // rxvt's Ctrl+arrows: ESC O a to ESC O d.
  if (modifier == 0 && s[i] >= 'a' && s[i] <= 'd') {
    const Bytes key = final_letter_key(static_cast<char>(s[i] - 'a' + 'A'));
    return {true, i + 1, with_modifiers(key, f::ctrl), f::ctrl};
  }
  const std::uint8_t flags = modifier_flags(modifier);
  return {true, i + 1, with_modifiers(ss3_key(s[i]), flags), flags};
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms) {
  pending_.append(bytes);
  arrived_.insert(arrived_.end(), bytes.size(), now_ms);
}

void KeyDecoder::consume(std::size_t n) {
  start_ += n;
  if (start_ == pending_.size()) {
    pending_.clear();
    arrived_.clear();
    start_ = 0;
  } else if (start_ >= 4096 && start_ * 2 >= pending_.size()) {
    pending_.erase(0, start_);
    arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
  if (rest().empty() || ended_) return std::nullopt;
  return arrived(0) + escape_wait_ms;
}

Bytes KeyDecoder::next(std::int64_t now_ms) {
  gave_lone_escape_ = false;
  Bytes key = decode_next(now_ms);
  if (!key.empty() && !gave_lone_escape_) last_lone_escape_.reset();
  return key;
}

Bytes KeyDecoder::decode_next(std::int64_t now_ms) {
  flags_ = 0;
  while (!rest().empty()) {
    flags_ = 0;  // a dropped sequence's modifiers are not the next key's
    const auto b = static_cast<std::uint8_t>(rest()[0]);
    if (after_cr_) {
      after_cr_ = false;
      if (b == '\n' && arrived(0) - cr_time_ <= escape_wait_ms) {
        consume(1);
        continue;
      }
    }
    Bytes key;
    if (b == esc || b >= 0x80) {
      const Step step = b == esc ? decode_escape(now_ms, key) : decode_character(now_ms, key);
      if (step == Step::wait) return {};
      if (key.empty()) continue;
      return key;
    }
    const std::int64_t came = arrived(0);
    consume(1);
    switch (b) {
      case '\r':
        after_cr_ = true;
        cr_time_ = came;
        return "\r";
      case '\n':
        return "\r";
      case 0x7F:
        return "\b";
      case 0x00:
        return extended_key(0x03);
      default:
        return Bytes(1, static_cast<char>(b));
    }
  }
  return {};
}

KeyDecoder::Step KeyDecoder::decode_escape(std::int64_t now_ms, Bytes& key) {
  // Only what came within the wait after the ESC can belong to it, and no
  // sequence of ours is longer than a few dozen bytes: a longer look would
  // make a paste full of sequences decode in quadratic time.
  const std::string_view waiting = rest();
  const std::int64_t start = arrived(0);
  const std::size_t longest = std::min(waiting.size(), max_parameters + 8);
  std::size_t within = 1;
  while (within < longest && arrived(within) - start <= escape_wait_ms) {
    ++within;
  }
  const bool may_decide = ended_ || now_ms - start >= escape_wait_ms || within < waiting.size();
  const std::string_view s = waiting.substr(0, within);
  if (s.size() == 1) {
    if (!may_decide) return Step::wait;
    consume(1);
    if (last_lone_escape_ && start - *last_lone_escape_ <= escape_pair_ms) {
      key = alt_escape();
    } else {
      key = "\x1b";
      last_lone_escape_ = start;
      gave_lone_escape_ = true;
    }
    return Step::consumed;
  }
  const char second = s[1];
  if (second == esc) {
    consume(2);
    key = alt_escape();
    flags_ = bios_keyboard_flags::alt;
    return Step::consumed;
  }
  if (second == '[' || second == 'O') {
    const Sequence seq = second == '[' ? parse_csi(s) : parse_ss3(s);
    if (seq.complete) {
      consume(seq.length);
      key = seq.key;
      flags_ = seq.flags;
      return Step::consumed;
    }
    if (!may_decide) return Step::wait;
    // Nothing more came: it was Alt with [ or with O.
    consume(2);
    key = *alt_keystroke(static_cast<std::uint8_t>(second));
    flags_ = bios_keyboard_flags::alt;
    return Step::consumed;
  }
  if (auto alt = alt_keystroke(static_cast<std::uint8_t>(second))) {
    if (second == '\r') {
      after_cr_ = true;
      cr_time_ = arrived(1);
    }
    consume(2);
    key = *alt;
    flags_ = bios_keyboard_flags::alt;
    return Step::consumed;
  }
  // A key with no Alt form: the ESC counts alone and the key follows it.
  consume(1);
  key = "\x1b";
  return Step::consumed;
}

KeyDecoder::Step KeyDecoder::decode_character(std::int64_t now_ms, Bytes& key) {
  const bool may_decide = ended_ || now_ms - arrived(0) >= escape_wait_ms;
  const std::string_view s = rest();
  const auto length =
      static_cast<std::size_t>(utf8_sequence_length(static_cast<std::uint8_t>(s[0])));
  if (length == 0) {
    consume(1);  // not UTF-8 at all: dropped
    return Step::consumed;
  }
  for (std::size_t i = 1; i < length && i < s.size(); ++i) {
    if ((static_cast<std::uint8_t>(s[i]) & 0xC0) != 0x80) {
      consume(1);  // cut short by another character: the lead byte is dropped
      return Step::consumed;
    }
  }
  if (s.size() < length) {
    if (!may_decide) return Step::wait;
    consume(1);
    return Step::consumed;
  }
  const auto character = decode_utf8(s.substr(0, length));
  consume(length);
  if (character) {
    if (auto byte = unicode_to_cp437(*character)) {
      key = Bytes(1, static_cast<char>(*byte));
    } else if (give_unmapped_ && *character >= 0xA0) {
      key = Bytes("\0\0", 2);
      unmapped_ = *character;
    }
  }
  return Step::consumed;
}

}  // namespace kestrel::host
