/*
 * Draws a row of pixel values through a colour table by mapping up to 1024 at a time into a stack
 * buffer and passing each piece to plot_points, so the buffer does not limit the row's length.
 */
#include "platform/platform.h"

#include <algorithm>
#include <array>

namespace kestrel {

void Platform::plot_mapped_points(std::int16_t column, std::int16_t row,
                                  std::span<const std::uint8_t> pixels, const ColourTable& table) {
  std::array<std::uint8_t, 1024> colours;
  const std::uint32_t offset = table.offset;
  const std::uint32_t multiplier = table.multiplier;
  for (std::size_t done = 0; done < pixels.size();) {
    const std::size_t n = std::min(pixels.size() - done, colours.size());
    const std::uint8_t* in = pixels.data() + done;
    if (multiplier != 0) {
      // 16-bit lanes, which the compiler fills 16 at a time.
      for (std::size_t c = 0; c < n; ++c) {
        // The sum is cut to 16 bits before the multiply. With offset 0 and multiplier 4096, value
        // 200 gives 819200 >> 16 = 12.
        const auto v = static_cast<std::uint16_t>(in[c] + offset);
        colours[c] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) * multiplier >> 16);
      }
    } else {
      for (std::size_t c = 0; c < n; ++c)
        colours[c] = table[in[c]];
    }
    plot_points(static_cast<std::int16_t>(column + static_cast<int>(done)), row,
                std::span(colours.data(), n));
    done += n;
  }
}

}  // namespace kestrel
