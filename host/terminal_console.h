// The text console on the host's terminal (or on a pipe or file).
//
// Bytes are shown as a PC console shows them: BEL sounds; BS, TAB, LF and CR
// move the cursor; every other byte is a CP437 glyph, written as UTF-8. So no
// byte the program prints reaches the terminal as a control or an escape
// sequence: only this class's own cursor and colour commands are escapes, and
// only when the output is a terminal. Lines wrap at 80 columns on a terminal;
// a pipe gets the text as it stands, with no escape sequences at all.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/types.h"

namespace kestrel::host {

class TerminalConsole {
 public:
  static constexpr int columns = 80;
  static constexpr int rows = 25;

  // fd is written to at once, every call (nothing is buffered); bell sounds
  // for each BEL byte.
  TerminalConsole(int fd, bool is_terminal, std::function<void()> bell);

  void write(BytesView bytes);
  // Every byte as its glyph, control bytes included: no bell, no cursor move
  // but the glyph's own step.
  void write_glyphs(BytesView bytes);
  void clear_screen();
  void locate(int row, int column);
  void set_colour(int foreground, std::optional<int> background);
  // The terminal itself moved the cursor to the start of a line (its echo of Enter).
  void at_line_start() { column_ = 0; }
  // Puts the terminal's colours back as they were before the first set_colour.
  void reset_attributes();

  bool is_terminal() const { return terminal_; }
  int column() const { return column_; }  // 0-based

 private:
  void glyph(std::string& out, std::uint8_t byte);
  void line_end(std::string& out);

  int fd_;
  bool terminal_;
  std::function<void()> bell_;
  int column_ = 0;
  std::optional<int> background_;
  bool coloured_ = false;
  const char* line_end_ = "\n";  // what moves a terminal to the start of the next line
};

// The ANSI colour number (0-7, +8 when bright) of a PC colour index 0-15:
// the PC counts blue as bit 0, ANSI counts red.
int ansi_colour(int pc_colour);

}  // namespace kestrel::host
