#include "display/pixel_mapping.h"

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

void choose_pixel_mapping(Program& p) {
  const SessionState& s = p.session;
  p.display.mapping = s.true_colour ? true_colour_mapping() : palette_mapping(s.raw_pixel_divisor);
}

}  // namespace kestrel
