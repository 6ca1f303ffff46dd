// The "/COLOR" mode: the server sends 8-bit true-colour pixels (red 3 bits at
// shift 0, green 3 bits at shift 3, blue 2 bits at shift 6), and each pixel
// value is shown as the nearest of the 16 default palette colours.
#pragma once

#include <array>
#include <cstdint>

namespace kestrel {

struct Rgb8 {
  int red, green, blue;  // 0-255
};

// The default palette index nearest to a colour.
std::uint8_t nearest_palette_index(Rgb8 c);

// The colour a true-colour pixel value stands for, each channel scaled to 0-255.
Rgb8 true_colour_rgb(std::uint8_t pixel);

// The default palette index nearest to a true-colour pixel value. One table
// of 256 entries, built once.
std::uint8_t true_colour_index(std::uint8_t pixel);
const std::array<std::uint8_t, 256>& true_colour_table();

}  // namespace kestrel
