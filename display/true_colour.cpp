#include "display/true_colour.h"

#include <limits>

#include "platform/screen_model.h"

namespace kestrel {

namespace {

std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    table[static_cast<std::size_t>(v)] =
        nearest_palette_index(true_colour_rgb(static_cast<std::uint8_t>(v)));
  }
  return table;
}

}  // namespace

// "Nearest" is the smallest weighted squared difference in 8-bit RGB, with
// the weights 3, 4, 2 for red, green and blue: the eye tells greens apart
// best and blues least, and these small integer weights follow that closely
// enough for 16 colours without any floating point. Ties go to the lower
// index, so pure black, white and the primaries land on their own entries.
std::uint8_t nearest_palette_index(Rgb8 c) {
  int best = 0;
  long best_distance = std::numeric_limits<long>::max();
  for (int i = 0; i < 16; ++i) {
    const PaletteEntry e = ScreenModel::default_colour(i);
    const long dr = c.red - (e.red * 255 + 31) / 63;
    const long dg = c.green - (e.green * 255 + 31) / 63;
    const long db = c.blue - (e.blue * 255 + 31) / 63;
    const long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

Rgb8 true_colour_rgb(std::uint8_t pixel) {
  return {(pixel & 7) * 255 / 7, ((pixel >> 3) & 7) * 255 / 7, ((pixel >> 6) & 3) * 255 / 3};
}

const std::array<std::uint8_t, 256>& true_colour_table() {
  static const std::array<std::uint8_t, 256> table = make_table();
  return table;
}

std::uint8_t true_colour_index(std::uint8_t pixel) {
  return true_colour_table()[pixel];
}

}  // namespace kestrel
