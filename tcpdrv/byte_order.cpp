#include "tcpdrv/byte_order.h"

#include <cstdint>
#include <string>

#include "platform/fault.h"

namespace kestrel {

std::int32_t be16_value(BytesView bytes) {
  if (bytes.size() < 2) raise_fault(FaultKind::illegal_function_call);
  return byte_at(bytes, 0) * 256 + byte_at(bytes, 1);
}

Bytes be16_bytes(std::int16_t value) {
  if (value < 0) raise_fault(FaultKind::illegal_function_call);
  const int high = value / 256;
  const int low = value - 256 * high;
  return Bytes{static_cast<char>(high), static_cast<char>(low)};
}

std::uint8_t low_byte(std::uint16_t word) {
  return static_cast<std::uint8_t>(word & 0xFF);
}
std::uint8_t high_byte(std::uint16_t word) {
  return static_cast<std::uint8_t>(word >> 8);
}

Bytes number_text(std::int64_t value) {
  // The magnitude in unsigned arithmetic, so that the most negative value has one too.
  const auto magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return (value < 0 ? "-" : " ") + std::to_string(magnitude);
}

Bytes bytes_to_ip(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  return std::to_string(v & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) + "." +
         std::to_string((v >> 16) & 0xFF) + "." + std::to_string(v >> 24);
}

// --- The number an address part begins with -----------------------------------
//
// The grammar is that of the program's numeric input (a BASIC VAL):
//
//   number  = [sign] digits [ "." [digits] ] [ exp ]  |  [sign] "." [digits] [ exp ]
//           | "&H" hexdigits | "&O" octdigits
//   exp     = ("E" | "D") [sign] [digits]
//
// Decisions on the finer points of the grammar, each as such a parser behaves:
// - Blanks, tabs, CR and LF are invisible anywhere in a number, before it too
//   ("1 2" is 12, "- 5" is -5, "& H F F" is 255). Other characters end it.
// - Letters are taken in either case: e/d for the exponent, h/o after "&",
//   a-f as hexadecimal digits.
// - Whatever has no digits is worth 0: an empty part, a sign alone, "&H" or
//   "&O" with no digit after it, a bare "." ; "&" followed by any other letter
//   or digit is no number either (worth 0). A missing exponent after E or D
//   counts as exponent 0 ("1E" is 1, "1E+" is 1).
// - A sign is taken only before a decimal number: "-&H10" is a sign with no
//   digits, worth 0. A hexadecimal or octal integer is the non-negative value
//   of its digits however many there are ("&HFFFF" is 65535, so "Overflow",
//   not the two's-complement -1 of a 16-bit constant).
// - The value is the exact decimal value of the text, not a binary floating
//   approximation: rounding half to even looks at every digit written
//   ("4.5" is 4, "4.50000000000000000001" is 5). Huge exponents cannot wrap:
//   "1E99999999999" is Overflow, "1E-99999999999" is 0, and a zero mantissa
//   is 0 whatever its exponent ("0E999" is 0).
namespace {

bool invisible(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 99;
}

// Walks a text, skipping the characters that are invisible inside a number.
class Scanner {
 public:
  explicit Scanner(BytesView text) : text_(text) {}
  // The next visible character, or 0 at the end.
  char peek() {
    while (pos_ < text_.size() && invisible(text_[pos_]))
      ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  void take() { ++pos_; }
  bool take_if(char upper) {
    const char c = peek();
    if (c != upper && c != upper - 'A' + 'a') return false;
    take();
    return true;
  }

 private:
  BytesView text_;
  std::size_t pos_ = 0;
};

// Beyond any value that could still round into -32768..32767.
constexpr std::int64_t huge = std::int64_t{1} << 40;

std::int64_t saturate(std::int64_t v) {
  return v > huge ? huge : v;
}

// A hexadecimal or octal integer after "&H" / "&O".
std::int64_t radix_integer(Scanner& s, int radix) {
  std::int64_t value = 0;
  for (;;) {
    const int d = digit_value(s.peek());
    if (d >= radix) return value;
    s.take();
    value = saturate(value * radix + d);
  }
}

// A decimal number, rounded to the nearest integer, half to even; saturated
// to +-huge when its magnitude is beyond any 16-bit value.
std::int64_t rounded_decimal(Scanner& s) {
  bool negative = false;
  if (s.peek() == '+' || s.peek() == '-') {
    negative = s.peek() == '-';
    s.take();
  }
  // Significant digits (leading zeros dropped) and the power of ten of the last one.
  std::string digits;
  std::int64_t scale = 0;
  auto add_digit = [&](char c, bool fraction) {
    if (fraction) --scale;
    if (digits.empty() && c == '0') return;
    digits.push_back(c);
  };
  while (s.peek() >= '0' && s.peek() <= '9') {
    add_digit(s.peek(), false);
    s.take();
  }
  if (s.peek() == '.') {
    s.take();
    while (s.peek() >= '0' && s.peek() <= '9') {
      add_digit(s.peek(), true);
      s.take();
    }
  }
  if (s.take_if('E') || s.take_if('D')) {
    bool exp_negative = false;
    if (s.peek() == '+' || s.peek() == '-') {
      exp_negative = s.peek() == '-';
      s.take();
    }
    std::int64_t exponent = 0;
    while (s.peek() >= '0' && s.peek() <= '9') {
      exponent = saturate(exponent * 10 + (s.peek() - '0'));
      s.take();
    }
    scale += exp_negative ? -exponent : exponent;
  }
  if (digits.empty()) return 0;

  // value = digits x 10^scale. Split it into integer part and fraction.
  const auto count = static_cast<std::int64_t>(digits.size());
  const std::int64_t integer_digits = count + scale;
  if (integer_digits > 12) return negative ? -huge : huge;
  std::int64_t integer = 0;
  for (std::int64_t i = 0; i < integer_digits; ++i) {
    integer = integer * 10 + (i < count ? digits[static_cast<std::size_t>(i)] - '0' : 0);
  }
  // The fraction's digits: the ones after the integer part, after as many
  // implied zeros as the number lies below 0.1.
  if (integer_digits < count) {
    const bool beyond_first = integer_digits < 0;  // zeros stand before the digits
    const std::size_t first = integer_digits < 0 ? 0 : static_cast<std::size_t>(integer_digits);
    const char lead = beyond_first ? '0' : digits[first];
    bool rest_nonzero = false;
    for (std::size_t i = beyond_first ? 0 : first + 1; i < digits.size(); ++i) {
      if (digits[i] != '0') rest_nonzero = true;
    }
    const bool up = lead > '5' || (lead == '5' && (rest_nonzero || integer % 2 == 1));
    if (up) ++integer;
  }
  return negative ? -integer : integer;
}

// The value of the number a text begins with, rounded to an integer.
std::int64_t rounded_value(BytesView text) {
  Scanner s(text);
  if (s.peek() == '&') {
    s.take();
    if (s.take_if('H')) return radix_integer(s, 16);
    if (s.take_if('O')) return radix_integer(s, 8);
    return 0;
  }
  return rounded_decimal(s);
}

std::uint8_t address_byte(BytesView part) {
  const std::int64_t value = rounded_value(part);
  if (value < 0 || value > 255) {
    raise_fault(value >= -32768 && value <= 32767 ? FaultKind::illegal_function_call
                                                  : FaultKind::overflow);
  }
  return static_cast<std::uint8_t>(value);
}

// ip_to_bytes with each byte made in a step of its own: `make` runs one step.
template <class MakeStep>
Bytes ip_to_bytes_in_steps(BytesView text, MakeStep&& make) {
  Bytes out;
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if (dot == BytesView::npos) return {};
    const BytesView part = text.substr(0, dot + 1);
    make([&] { out.push_back(static_cast<char>(address_byte(part))); });
    text.remove_prefix(dot + 1);
  }
  make([&] { out.push_back(static_cast<char>(address_byte(text))); });
  return out;
}

}  // namespace

std::int64_t rounded_number_value(BytesView text) {
  return rounded_value(text);
}

Bytes ip_to_bytes(BytesView text) {
  return ip_to_bytes_in_steps(text, [](auto&& action) { action(); });
}

Bytes ip_to_bytes(const FaultGuard& guard, BytesView text) {
  return ip_to_bytes_in_steps(text, [&](auto&& action) { step(guard, action); });
}

}  // namespace kestrel
