// The shape of a pointer over the screen, as the program hands it to a
// screen whose pointer can take one (a window's).
#pragma once

#include <cstdint>
#include <span>

namespace kestrel {

// width x height colour indexes 0-15, row by row from the top left, and a
// mask of height rows of (width + 7) / 8 bytes, the most significant bit of
// each byte leftmost: a set bit where the pointer shows its pixel, a clear
// one where the picture shows through. The hotspot, the pixel that points,
// lies inside the shape. A shape of no width or height is no pointer at all.
// The spans are valid for the call they are handed to only.
struct PointerShape {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t hotspot_x = 0;
  std::uint16_t hotspot_y = 0;
  std::span<const std::uint8_t> colours;
  std::span<const std::uint8_t> mask;
};

}  // namespace kestrel
