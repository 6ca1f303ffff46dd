// The console the program prints to and reads its prompts from: the
// terminal (or a pipe) in text mode, the picture's text cells in graphics
// mode. Prompts answered on the command line are shown as if typed; lines
// typed at a terminal that shows them itself are not shown twice.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "host/command_tail.h"
#include "host/graphics_screen.h"
#include "host/terminal_console.h"
#include "host/terminal_input.h"
#include "platform/types.h"

namespace kestrel::host {

class Console {
 public:
  Console(int output_fd, int error_fd, std::deque<PromptAnswer> answers, TerminalInput& input,
          GraphicsScreen& screen);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void write(BytesView text);
  void write_line(BytesView text);
  // Every byte as its glyph, control bytes included: for text a server chose.
  void write_glyphs(BytesView text);
  void write_number(std::int16_t value);
  Bytes read_line(BytesView prompt);
  std::int16_t read_integer(BytesView prompt);
  // A line never shown, whatever the terminal does; the line ends after it.
  Bytes read_secret(BytesView prompt);
  void clear_screen();
  void set_colour(std::int16_t foreground, std::optional<std::int16_t> background);
  void locate(std::int16_t row, std::int16_t column);

  // The fault report's two lines, on the console and on standard error,
  // unless the console already showed them on that same terminal.
  void show_fault(BytesView first, BytesView second);
  // A line for the user on standard error, the console left as it is.
  void advise(BytesView line);
  // The terminal's bell, wherever there is a terminal to ring.
  void bell();
  // The terminal's colours as they were at start.
  void restore();

 private:
  PromptAnswer take_answer(BytesView prompt);

  int output_fd_;
  int error_fd_;
  std::deque<PromptAnswer> answers_;
  TerminalInput& input_;
  GraphicsScreen& screen_;
  TerminalConsole terminal_;
  // Typed lines are shown by the console unless the keyboard's terminal is
  // the console's and shows them itself.
  bool echo_lines_;
};

}  // namespace kestrel::host
