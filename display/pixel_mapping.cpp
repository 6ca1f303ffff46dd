#include "display/pixel_mapping.h"

#include <algorithm>
#include <cmath>

#include "display/true_colour.h"
#include "program/program.h"

namespace kestrel {

namespace {

// The offset and multiplier that give the table's row colours in arithmetic,
// when some pair gives every one of them exactly; otherwise the table stays
// the only way (multiplier 0).
void find_row_arithmetic(PixelMapping& m, float divisor) {
  if (divisor < 1.0f) return;
  const auto multiplier = static_cast<std::uint32_t>(std::ceil(65536.0f / divisor));
  if (multiplier > 65535) return;
  for (std::uint32_t offset = 0; offset < 256; ++offset) {
    bool exact = true;
    for (std::uint32_t v = 0; v < 256 && exact; ++v)
      exact = ((v + offset) * multiplier >> 16) == m.row[v];
    if (exact) {
      m.row.offset = static_cast<std::uint16_t>(offset);
      m.row.multiplier = static_cast<std::uint16_t>(multiplier);
      return;
    }
  }
}

}  // namespace

PixelMapping palette_mapping(float raw_divisor) {
  PixelMapping m;
  for (int v = 0; v < 256; ++v) {
    const auto i = static_cast<std::size_t>(v);
    const float colour = raw_divisor >= 1.0f ? std::round(static_cast<float>(v) / raw_divisor)
                                             : static_cast<float>(v);
    m.row[i] = static_cast<std::uint8_t>(colour);
    m.solid[i] = static_cast<std::uint8_t>(v);
  }
  find_row_arithmetic(m, raw_divisor);
  return m;
}

PixelMapping true_colour_mapping() {
  PixelMapping m;
  m.row.colour = true_colour_table();
  m.solid = true_colour_table();
  return m;
}

namespace {

// A channel of a true-colour value scaled to 0-255.
int channel(std::uint32_t value, std::uint8_t shift, std::uint16_t max) {
  if (max == 0) return 0;
  const std::uint32_t c = std::min<std::uint32_t>((shift < 32 ? value >> shift : 0) & max, max);
  return static_cast<int>((c * 255 + max / 2) / max);
}

std::uint8_t nearest_of_value(const PixelFormatFields& f, std::uint32_t value) {
  return nearest_palette_index({channel(value, f.red_shift, f.red_max),
                                channel(value, f.green_shift, f.green_max),
                                channel(value, f.blue_shift, f.blue_max)});
}

}  // namespace

PixelMapping format_mapping(const PixelFormatFields& format,
                            const std::array<std::array<std::uint8_t, 3>, 256>& colour_map) {
  PixelMapping m;
  if (format.bits_per_pixel == 8) {
    for (std::uint32_t v = 0; v < 256; ++v) {
      const auto& e = colour_map[v];
      m.row[v] = format.true_colour ? nearest_of_value(format, v)
                                    : nearest_palette_index({e[0], e[1], e[2]});
      m.solid[v] = m.row[v];
    }
    return m;
  }
  m.wide_bytes = static_cast<std::uint8_t>(format.bits_per_pixel / 8);
  m.wide_format = format;
  return m;
}

std::uint8_t wide_colour(const PixelMapping& m, const std::uint8_t* pixel) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < m.wide_bytes; ++i) {
    const std::size_t at = m.wide_format.big_endian ? i : m.wide_bytes - 1 - i;
    value = value << 8 | pixel[at];
  }
  return nearest_of_value(m.wide_format, value);
}

void choose_pixel_mapping(Program& p) {
  const SessionState& s = p.session;
  if (p.display.follows_played_format) {
    p.display.mapping = format_mapping(p.display.played_format, p.display.played_colour_map);
    return;
  }
  p.display.mapping = s.true_colour ? true_colour_mapping() : palette_mapping(s.raw_pixel_divisor);
}

}  // namespace kestrel
