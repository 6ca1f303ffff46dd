/*
 * Draws console text straight into the screen's pixels, one byte of colour index per pixel. write
 * acts on control bytes and hands the rest to draw, which paints one cell at the cursor and steps
 * it on; new_line moves down or scrolls. The cursor and the two colours are the state they share,
 * and row_ and column_ stay inside the grid between calls.
 */
#include "host/picture_console.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestrel::host {

PictureConsole::PictureConsole(ScreenModel& screen, std::function<const Font&()> font,
                               std::function<void()> bell)
    : screen_(screen), font_(std::move(font)), bell_(std::move(bell)) {}

void PictureConsole::reset() {
  row_ = 0;
  column_ = 0;
  foreground_ = 15;
  background_ = 0;
}

void PictureConsole::clear() {
  screen_.fill_box(0, 0, ScreenModel::width - 1, ScreenModel::height - 1, background_);
  row_ = 0;
  column_ = 0;
}

void PictureConsole::locate(int row, int column) {
  // Positions are 1-based here and 0-based inside; those out of range are held at the edge, so
  // locate(0, 100) gives row_ 0 and column_ 79.
  row_ = std::clamp(row, 1, rows) - 1;
  column_ = std::clamp(column, 1, columns) - 1;
}

void PictureConsole::set_colour(int foreground, std::optional<int> background) {
  foreground_ = ScreenModel::colour_index(static_cast<std::int16_t>(foreground & 15));
  if (background)
    background_ = ScreenModel::colour_index(static_cast<std::int16_t>(*background & 15));
}

void PictureConsole::new_line() {
  column_ = 0;
  if (row_ < rows - 1) {
    ++row_;
    return;
  }
  // Scroll: every text row moves up one, the last is blank in the background.
  auto& pixels = screen_.pixels();
  const std::size_t row_bytes = static_cast<std::size_t>(ScreenModel::width) * cell_height;
  // Source and destination overlap, which memcpy does not allow.
  std::memmove(pixels.data(), pixels.data() + row_bytes, pixels.size() - row_bytes);
  std::memset(pixels.data() + pixels.size() - row_bytes, background_, row_bytes);
}

void PictureConsole::draw(std::uint8_t byte) {
  const Glyph& glyph = font_().glyph(byte);
  auto& pixels = screen_.pixels();
  const int left = column_ * cell_width;
  const int top = row_ * cell_height;
  for (int y = 0; y < cell_height; ++y) {
    std::uint8_t* line =
        pixels.data() + static_cast<std::size_t>(top + y) * ScreenModel::width + left;
    const std::uint8_t bits = glyph[static_cast<std::size_t>(y)];
    for (int x = 0; x < cell_width; ++x)
      line[x] = (bits & (0x80 >> x)) ? foreground_ : background_;
  }
  // The wrap comes with the 80th character, not the 81st, so filling the last cell of the last row
  // scrolls at once.
  if (++column_ == columns) new_line();
}

void PictureConsole::write_glyphs(BytesView bytes) {
  for (char ch : bytes)
    draw(static_cast<std::uint8_t>(ch));
}

void PictureConsole::write(BytesView bytes) {
  for (char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    switch (b) {
      case 0x07:
        if (bell_) bell_();
        break;
      case 0x08:
        if (column_ > 0) --column_;
        break;
      case 0x09: {
        // Blanks to the next multiple of 8: column 10 takes 6, column 16 takes 8; from 72 on they
        // end in a wrap.
        const int blanks = 8 - column_ % 8;
        for (int i = 0; i < blanks; ++i)
          draw(' ');
        break;
      }
      case 0x0A:
        new_line();
        break;
      case 0x0D:
        column_ = 0;
        break;
      default:
        draw(b);
    }
  }
}

}  // namespace kestrel::host
