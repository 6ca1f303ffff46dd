#include "host/picture_console.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel::host {
namespace {

// A font of two glyphs: "A" is a frame (left and right columns set, top and
// bottom rows full), everything else the blank.
Font frame_font() {
  PsfFont psf;
  Glyph frame{};
  for (auto& row : frame)
    row = 0x81;
  frame[0] = frame[15] = 0xFF;
  psf.glyphs = {Glyph{}, frame};
  psf.by_character = {{U' ', 0}, {U'?', 0}, {U'A', 1}};
  return Font({psf});
}

struct Picture {
  Picture()
      : console(
            screen, [this]() -> const Font& { return font; }, [this] { ++bells; }) {
    screen.fill_box(0, 0, 639, 479, 9);  // something for the text to cover
    console.reset();
  }
  // The colours of one text cell, row-major, 1-based cell position.
  std::vector<int> cell(int row, int column) const {
    std::vector<int> out;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x)
        out.push_back(screen.pixel((column - 1) * 8 + x, (row - 1) * 16 + y));
    }
    return out;
  }
  std::vector<int> frame_cell(int fg, int bg) const {
    std::vector<int> out;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x)
        out.push_back((y == 0 || y == 15 || x == 0 || x == 7) ? fg : bg);
    }
    return out;
  }
  ScreenModel screen;
  Font font = frame_font();
  int bells = 0;
  PictureConsole console;
};

TEST(PictureConsole, EachCellIsPaintedWhole) {
  Picture p;
  p.console.set_colour(14, 1);
  p.console.write("A ");
  EXPECT_EQ(p.cell(1, 1), p.frame_cell(14, 1));
  EXPECT_EQ(p.cell(1, 2), std::vector<int>(128, 1));  // the blank erases in the background
  EXPECT_EQ(p.cell(1, 3), std::vector<int>(128, 9));  // untouched
  EXPECT_EQ(p.console.column(), 2);
}

TEST(PictureConsole, StartsAtTheTopLeftInWhiteOnBlack) {
  Picture p;
  p.console.write("A");
  EXPECT_EQ(p.cell(1, 1), p.frame_cell(15, 0));
}

TEST(PictureConsole, ForegroundAloneKeepsTheBackground) {
  Picture p;
  p.console.set_colour(2, 4);
  p.console.set_colour(3, std::nullopt);
  p.console.write("A");
  EXPECT_EQ(p.cell(1, 1), p.frame_cell(3, 4));
}

TEST(PictureConsole, ControlBytesMoveTheCursor) {
  Picture p;
  p.console.locate(5, 10);
  p.console.write("A\bA");  // BS: back onto the same cell
  EXPECT_EQ(p.console.column(), 10);
  p.console.write("\t");  // blanks up to column 17
  EXPECT_EQ(p.console.column(), 16);
  EXPECT_EQ(p.cell(5, 16), std::vector<int>(128, 0));
  p.console.write("\rA\nA\x07");
  EXPECT_EQ(p.cell(5, 1), p.frame_cell(15, 0));
  EXPECT_EQ(p.cell(6, 1), p.frame_cell(15, 0));
  EXPECT_EQ(p.console.row(), 5);
  EXPECT_EQ(p.bells, 1);
}

TEST(PictureConsole, GlyphsPaintAControlByteInItsCellAndMoveOnlyByIt) {
  Picture p;
  p.console.locate(5, 10);
  p.console.write_glyphs("A\r\b\x07\nA");
  EXPECT_EQ(p.console.row(), 4);
  EXPECT_EQ(p.console.column(), 15);
  EXPECT_EQ(p.cell(5, 10), p.frame_cell(15, 0));
  for (int column = 11; column <= 14; ++column)
    EXPECT_EQ(p.cell(5, column), std::vector<int>(128, 0)) << "a blank of this font, painted";
  EXPECT_EQ(p.cell(5, 15), p.frame_cell(15, 0));
  EXPECT_EQ(p.bells, 0);
}

TEST(PictureConsole, WrapsAfterColumnEighty) {
  Picture p;
  p.console.locate(1, 80);
  p.console.write("AA");
  EXPECT_EQ(p.cell(1, 80), p.frame_cell(15, 0));
  EXPECT_EQ(p.cell(2, 1), p.frame_cell(15, 0));
}

TEST(PictureConsole, ScrollsPastRowThirty) {
  Picture p;
  p.console.locate(1, 1);
  p.console.write("A");
  p.console.locate(30, 1);
  p.console.set_colour(15, 2);
  p.console.write("A\n");
  EXPECT_EQ(p.console.row(), 29);
  EXPECT_EQ(p.cell(29, 1), p.frame_cell(15, 2));       // moved up one row
  EXPECT_EQ(p.cell(30, 1), std::vector<int>(128, 2));  // the new row, blank
  EXPECT_EQ(p.cell(1, 1), std::vector<int>(128, 9));   // row 2 came up; row 1 is gone
  EXPECT_EQ(p.cell(29, 2), std::vector<int>(128, 9));  // the picture moved with the text
}

TEST(PictureConsole, ClearFillsWithTheBackground) {
  Picture p;
  p.console.set_colour(7, 5);
  p.console.locate(10, 10);
  p.console.clear();
  EXPECT_EQ(p.screen.pixel(0, 0), 5);
  EXPECT_EQ(p.screen.pixel(639, 479), 5);
  EXPECT_EQ(p.console.row(), 0);
  EXPECT_EQ(p.console.column(), 0);
}

}  // namespace
}  // namespace kestrel::host
