// The console while the screen is in graphics mode: text drawn into the
// picture in 80 x 30 cells of 8 x 16 pixels. Each cell is painted whole, the
// character in the current colour on the current background, so blanks
// erase what was there. Control bytes act as on the text console; writing
// past the last row scrolls the whole picture up by one text row.
#pragma once

#include <functional>
#include <optional>

#include "host/font.h"
#include "platform/screen_model.h"
#include "platform/types.h"

namespace kestrel::host {

class PictureConsole {
 public:
  static constexpr int columns = 80;
  static constexpr int rows = 30;
  static constexpr int cell_width = 8;
  static constexpr int cell_height = 16;

  // The font is asked for at the first character drawn (so a run that never
  // writes text in graphics mode never loads one).
  PictureConsole(ScreenModel& screen, std::function<const Font&()> font,
                 std::function<void()> bell);

  // As the graphics switch leaves it: row 1, column 1, colour 15 on 0.
  void reset();
  void write(BytesView bytes);
  // Every byte as its glyph, control bytes included.
  void write_glyphs(BytesView bytes);
  // The whole screen in the background colour, the cursor at row 1, column 1.
  void clear();
  void locate(int row, int column);
  void set_colour(int foreground, std::optional<int> background);

  int row() const { return row_; }        // 0-based
  int column() const { return column_; }  // 0-based

 private:
  void draw(std::uint8_t byte);
  void new_line();

  ScreenModel& screen_;
  std::function<const Font&()> font_;
  std::function<void()> bell_;
  int row_ = 0;
  int column_ = 0;
  std::uint8_t foreground_ = 15;
  std::uint8_t background_ = 0;
};

}  // namespace kestrel::host
