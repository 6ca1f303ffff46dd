/*
 * Carries out box fills, box copies and palette changes on the screen's pixel and palette arrays.
 * Box operations put the corners in order and clip them before touching a pixel, so callers may
 * pass places off the screen. set_palette checks its values before it writes, and the standard
 * colours are computed from the bits of the index.
 */
#include "platform/screen_model.h"

#include <algorithm>
#include <cstring>

#include "platform/fault.h"

namespace kestrel {

void ScreenModel::fill_box(int column1, int row1, int column2, int row2, std::int16_t colour) {
  const int left = std::max(std::min(column1, column2), 0);
  const int right = std::min(std::max(column1, column2), width - 1);
  const int top = std::max(std::min(row1, row2), 0);
  const int bottom = std::min(std::max(row1, row2), height - 1);
  // A box wholly off the screen ends up with crossed limits: columns 700 to 710 give left 700 and
  // right 639.
  if (left > right || top > bottom) return;
  const std::uint8_t index = colour_index(colour);
  for (int row = top; row <= bottom; ++row) {
    std::memset(pixels_.data() + static_cast<std::size_t>(row) * width + left, index,
                static_cast<std::size_t>(right - left) + 1);
  }
}

void ScreenModel::copy_box(int column1, int row1, int column2, int row2, int to_column,
                           int to_row) {
  // For a box of columns 10 to 19 moved to column -5, dx is -15, so left becomes 15 and source
  // columns 15 to 19 land on 0 to 4.
  const int dx = to_column - std::min(column1, column2);
  const int dy = to_row - std::min(row1, row2);
  // The source pixels whose place and new place are both on the screen.
  const int left = std::max({std::min(column1, column2), 0, -dx});
  const int right = std::min({std::max(column1, column2), width - 1, width - 1 - dx});
  const int top = std::max({std::min(row1, row2), 0, -dy});
  const int bottom = std::min({std::max(row1, row2), height - 1, height - 1 - dy});
  if (left > right || top > bottom) return;
  const auto count = static_cast<std::size_t>(right - left) + 1;
  auto at = [&](int column, int row) {
    return pixels_.data() + static_cast<std::size_t>(row) * width + column;
  };
  // Rows in the order that reads each one before it is overwritten; within a
  // row memmove takes care of the overlap.
  if (dy > 0) {
    // Moving down by 1, row 9 must reach row 10 before row 8 is written over it.
    for (int row = bottom; row >= top; --row)
      std::memmove(at(left + dx, row + dy), at(left, row), count);
  } else {
    for (int row = top; row <= bottom; ++row)
      std::memmove(at(left + dx, row + dy), at(left, row), count);
  }
}

void ScreenModel::set_palette(std::int16_t index, std::int32_t rgb) {
  const std::int32_t red = rgb & 0xFF;
  const std::int32_t green = (rgb >> 8) & 0xFF;
  const std::int32_t blue = (rgb >> 16) & 0xFF;
  // The limits on rgb catch bits the masks drop: 0x1000000 would otherwise pass as black. The
  // store below relies on raise_fault not returning.
  if (index < 0 || index > 15 || rgb < 0 || rgb > 0xFFFFFF || red > 63 || green > 63 || blue > 63) {
    raise_fault(FaultKind::illegal_function_call);
  }
  palette_[static_cast<std::size_t>(index)] = {static_cast<std::uint8_t>(red),
                                               static_cast<std::uint8_t>(green),
                                               static_cast<std::uint8_t>(blue)};
}

PaletteEntry ScreenModel::default_colour(int index) {
  const int bright = (index & 8) ? 21 : 0;
  // Index 12 is bright (8) plus red (4): red is 42 + 21 = 63, green and blue are 21.
  auto component = [&](int bit) {
    return static_cast<std::uint8_t>(((index & bit) ? 42 : 0) + bright);
  };
  PaletteEntry entry{component(4), component(2), component(1)};
  if (index == 6) entry.green = 21;  // brown, not dark yellow
  return entry;
}

void ScreenModel::reset_palette() {
  for (int i = 0; i < 16; ++i)
    palette_[static_cast<std::size_t>(i)] = default_colour(i);
}

}  // namespace kestrel
