#include "tcpdrv/byte_order.h"

#include <cmath>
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

std::uint8_t low_byte(std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); }
std::uint8_t high_byte(std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); }

Bytes number_text(std::int64_t value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value);
}

Bytes bytes_to_ip(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  return std::to_string(v & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) + "." +
         std::to_string((v >> 16) & 0xFF) + "." + std::to_string(v >> 24);
}

namespace {

// The value of one address part: the decimal number it begins with, rounded
// half to even. (The full numeric grammar lives in number_value.)
double part_value(BytesView part) {
  double value = 0;
  std::size_t i = 0;
  while (i < part.size() && part[i] >= '0' && part[i] <= '9') value = value * 10 + (part[i++] - '0');
  return value;
}

std::uint8_t address_byte(double value) {
  const double rounded = std::nearbyint(value);
  if (rounded < 0 || rounded > 255) {
    raise_fault(rounded >= -32768 && rounded <= 32767 ? FaultKind::illegal_function_call
                                                       : FaultKind::overflow);
  }
  return static_cast<std::uint8_t>(rounded);
}

}  // namespace

Bytes ip_to_bytes(BytesView text) {
  Bytes out;
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if (dot == BytesView::npos) return {};
    out.push_back(static_cast<char>(address_byte(part_value(text.substr(0, dot + 1)))));
    text.remove_prefix(dot + 1);
  }
  out.push_back(static_cast<char>(address_byte(part_value(text))));
  return out;
}

}  // namespace kestrel
