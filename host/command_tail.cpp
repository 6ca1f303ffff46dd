/*
 * Joins Unix words into one upper-cased line, and sorts a typed line into a 16-bit number or the
 * reason it is not one.
 */
#include "host/command_tail.h"

namespace kestrel::host {

Bytes command_tail_from(std::span<const char* const> arguments) {
  Bytes tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  const auto start = tail.find_first_not_of(' ');
  // A tail of blanks alone has no first non-blank, so all of it is erased.
  tail.erase(0, start == Bytes::npos ? tail.size() : start);
  for (char& c : tail) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return tail;
}

IntegerEntry parse_integer_entry(BytesView line) {
  const auto first = line.find_first_not_of(' ');
  if (first == BytesView::npos) return {IntegerEntry::Kind::number, 0};
  line = line.substr(first, line.find_last_not_of(' ') - first + 1);
  bool negative = false;
  if (line[0] == '+' || line[0] == '-') {
    negative = line[0] == '-';
    line.remove_prefix(1);
  }
  if (line.empty()) return {IntegerEntry::Kind::not_a_number};
  std::int64_t value = 0;
  bool too_big = false;
  for (char c : line) {
    if (c < '0' || c > '9') return {IntegerEntry::Kind::not_a_number};
    value = value * 10 + (c - '0');
    // 32768 itself passes, since with a minus sign it is valid. Going on after the cap lets a
    // later letter still decide: 99999x is not_a_number, not overflow.
    if (value > 32768) {
      too_big = true;
      value = 32768;  // stays put, however many digits follow
    }
  }
  if (negative) value = -value;
  if (too_big || value > 32767 || value < -32768) return {IntegerEntry::Kind::overflow};
  return {IntegerEntry::Kind::number, static_cast<std::int16_t>(value)};
}

}  // namespace kestrel::host
