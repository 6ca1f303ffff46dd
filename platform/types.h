// The core's own vocabulary: byte strings, 16-bit registers, far addresses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

// A byte string: any of the 256 byte values, binary-safe. Text the program
// writes is a byte string too; the console decides how each byte looks.
using Bytes = std::string;
using BytesView = std::string_view;

inline std::uint8_t byte_at(BytesView s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

// Ten 16-bit words, in the order the driver interface lists them.
struct RegisterBlock {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t bp = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
  std::uint16_t flags = 0;
  std::uint16_t ds = 0;
  std::uint16_t es = 0;

  friend bool operator==(const RegisterBlock&, const RegisterBlock&) = default;
};

// Where the program's own data segment keeps the two areas it shares with the
// driver. The driver reaches them only through far memory, at segment:offset.
struct DataSegment {
  std::uint16_t segment = 0;
  std::uint16_t receive_offset = 0;  // receive_area, 4096 bytes
  std::uint16_t send_offset = 0;     // send_area, 1500 bytes
};

// The colour index of each of the 256 pixel values of a row. When the
// multiplier is not 0, colour[v] is also ((v + offset) * multiplier) >> 16
// for every v: the same colours in arithmetic, which a machine without a
// fast table lookup does many pixels at a time.
struct ColourTable {
  std::array<std::uint8_t, 256> colour{};
  std::uint16_t offset = 0;
  std::uint16_t multiplier = 0;

  std::uint8_t& operator[](std::size_t v) { return colour[v]; }
  std::uint8_t operator[](std::size_t v) const { return colour[v]; }
};

inline constexpr std::size_t receive_area_size = 4096;
inline constexpr std::size_t send_area_size = 1500;

}  // namespace kestrel
