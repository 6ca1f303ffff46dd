// The 640 x 480 16-colour screen as the program sees it: one colour index per
// pixel and a 16-entry palette of 6-bit components. Pure data, no host: the
// host's window and snapshot and the tests' fake platform all draw into one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace kestrel {

struct PaletteEntry {
  std::uint8_t red = 0, green = 0, blue = 0;  // each 0-63
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

class ScreenModel {
 public:
  static constexpr int width = 640;
  static constexpr int height = 480;

  ScreenModel() { reset_palette(); }

  // The colour rule shared by points and boxes: only the low byte counts,
  // and 16-255 are drawn as 15.
  static std::uint8_t colour_index(std::int16_t colour) {
    const auto low = static_cast<std::uint8_t>(colour & 0xFF);
    return low > 15 ? 15 : low;
  }

  void plot_point(int column, int row, std::int16_t colour) {
    if (column < 0 || column >= width || row < 0 || row >= height) return;
    pixels_[static_cast<std::size_t>(row) * width + static_cast<std::size_t>(column)] =
        colour_index(colour);
  }

  // The part of count points from column on one row that lies on the
  // screen: where it starts among the pixels and among the points, and how
  // many points it has (0 when none shows).
  struct RowPart {
    std::size_t at = 0;
    std::size_t from = 0;
    std::size_t count = 0;
  };
  static RowPart row_part(int column, int row, std::size_t count) {
    if (row < 0 || row >= height) return {};
    const long first = std::max<long>(column, 0);
    const long last = std::min<long>(column + static_cast<long>(count), width);
    if (first >= last) return {};
    return {static_cast<std::size_t>(row) * width + static_cast<std::size_t>(first),
            static_cast<std::size_t>(first - column), static_cast<std::size_t>(last - first)};
  }

  void plot_points(int column, int row, const std::uint8_t* colours, std::size_t count) {
    const RowPart part = row_part(column, row, count);
    std::uint8_t* target = pixels_.data() + part.at;
    for (std::size_t i = 0; i < part.count; ++i) {
      const std::uint8_t v = colours[part.from + i];
      target[i] = v > 15 ? 15 : v;
    }
  }

  // Both corners included, in any order, clipped to the screen.
  void fill_box(int column1, int row1, int column2, int row2, std::int16_t colour);

  // The box between the corners (both included, in any order) moved so that
  // its top-left corner lands at to_column, to_row; what falls off the screen
  // on either side is left out, and overlapping boxes copy as if through a
  // copy of the screen.
  void copy_box(int column1, int row1, int column2, int row2, int to_column, int to_row);

  // Raises "Illegal function call" for an index above 15 (or negative) or a
  // component above 63.
  void set_palette(std::int16_t index, std::int32_t rgb);
  // The PC's 16 standard colours: 42 per colour bit, +21 when bright; index 6 brown.
  void reset_palette();
  static PaletteEntry default_colour(int index);

  // All pixels to index 0, as a mode switch leaves the screen.
  void clear() { pixels_.fill(0); }

  std::uint8_t pixel(int column, int row) const {
    return pixels_[static_cast<std::size_t>(row) * width + static_cast<std::size_t>(column)];
  }
  const std::array<std::uint8_t, std::size_t{width} * height>& pixels() const { return pixels_; }
  std::array<std::uint8_t, std::size_t{width} * height>& pixels() { return pixels_; }
  const std::array<PaletteEntry, 16>& palette() const { return palette_; }

 private:
  std::array<std::uint8_t, std::size_t{width} * height> pixels_{};
  std::array<PaletteEntry, 16> palette_{};
};

}  // namespace kestrel
