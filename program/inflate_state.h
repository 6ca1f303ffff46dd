// The inflating of compressed rectangles: each encoding's one stream for the
// whole connection, and the window their inflated bytes wait in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrel {

// The most inflated bytes that wait at once; a decoder asks for no more.
inline constexpr std::size_t inflate_window_size = 16384;

struct InflateState {
  // Handles of the platform's inflate streams; 0 until the first rectangle.
  std::uint16_t zlib_stream = 0;
  std::uint16_t zrle_stream = 0;
  std::array<std::uint8_t, inflate_window_size> window{};
};

}  // namespace kestrel
