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

// The bits a channel's colour takes in a pixel value; none beyond 64 bits.
std::uint64_t channel_bits(std::uint16_t max, std::uint8_t shift) {
  return shift < 64 ? std::uint64_t{max} << shift : 0;
}

// The value of a pixel's bytes in the format's order.
std::uint32_t value_of(const std::uint8_t* bytes, std::size_t count, bool big_endian) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i)
    value = value << 8 | bytes[big_endian ? i : count - 1 - i];
  return value;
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
  m.cpixel_bytes = m.wide_bytes;
  // ZRLE leaves out the byte of a 32-bit true-colour pixel that holds no
  // colour: its least significant three bytes when the colours fit there,
  // else its most significant three when they fit there instead.
  if (format.true_colour && format.bits_per_pixel == 32 && format.depth <= 24) {
    const std::uint64_t colour_bits = channel_bits(format.red_max, format.red_shift) |
                                      channel_bits(format.green_max, format.green_shift) |
                                      channel_bits(format.blue_max, format.blue_shift);
    const bool fits_low = colour_bits < (std::uint64_t{1} << 24);
    const bool fits_high = (colour_bits & 0xFF) == 0 && colour_bits < (std::uint64_t{1} << 32);
    if (fits_low || fits_high) {
      m.cpixel_bytes = 3;
      m.cpixel_high = !fits_low;
    }
  }
  return m;
}

std::uint8_t wide_colour(const PixelMapping& m, const std::uint8_t* pixel) {
  return nearest_of_value(m.wide_format, value_of(pixel, m.wide_bytes, m.wide_format.big_endian));
}

std::uint8_t cpixel_colour(const PixelMapping& m, const std::uint8_t* cpixel) {
  const std::uint32_t value = value_of(cpixel, m.cpixel_bytes, m.wide_format.big_endian);
  return nearest_of_value(m.wide_format, m.cpixel_high ? value << 8 : value);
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
