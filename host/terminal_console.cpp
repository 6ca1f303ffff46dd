#include "host/terminal_console.h"

#include <termios.h>

#include <algorithm>
#include <utility>

#include "host/cp437.h"
#include "host/output_fd.h"

namespace kestrel::host {

int ansi_colour(int pc_colour) {
  const int c = pc_colour & 15;
  return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2) | (c & 8);
}

TerminalConsole::TerminalConsole(int fd, bool is_terminal, std::function<void()> bell)
    : fd_(fd), terminal_(is_terminal), bell_(std::move(bell)) {
  if (terminal_) {
    // A terminal that adds the CR to an LF itself (as nearly all do) gets LF;
    // one set otherwise gets both.
    termios modes{};
    const bool adds_cr =
        ::tcgetattr(fd, &modes) == 0 && (modes.c_oflag & OPOST) && (modes.c_oflag & ONLCR);
    if (!adds_cr) line_end_ = "\r\n";
  }
}

void TerminalConsole::line_end(std::string& out) {
  out += line_end_;
  column_ = 0;
}

void TerminalConsole::glyph(std::string& out, std::uint8_t byte) {
  append_utf8(out, cp437_to_unicode(byte));
  ++column_;
  if (terminal_ && column_ == columns) line_end(out);
}

void TerminalConsole::write(BytesView bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    switch (b) {
      case 0x07:
        write_all(fd_, out);  // what came before the bell is shown before it sounds
        out.clear();
        if (bell_) bell_();
        break;
      case 0x08:
        if (column_ > 0) {
          --column_;
          out += '\b';
        }
        break;
      case 0x09: {
        const int blanks = 8 - column_ % 8;  // to the next tab stop, blanks that erase
        for (int i = 0; i < blanks; ++i)
          glyph(out, ' ');
        break;
      }
      case 0x0A:
        line_end(out);
        break;
      case 0x0D:
        out += '\r';
        column_ = 0;
        break;
      default:
        glyph(out, b);
    }
  }
  write_all(fd_, out);
}

void TerminalConsole::write_glyphs(BytesView bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes)
    glyph(out, static_cast<std::uint8_t>(ch));
  write_all(fd_, out);
}

void TerminalConsole::clear_screen() {
  if (terminal_) {
    write_all(fd_, "\x1b[H\x1b[2J");
  } else if (column_ != 0) {
    write_all(fd_, "\n");  // the text after it starts a line of its own
  }
  column_ = 0;
}

void TerminalConsole::locate(int row, int column) {
  row = std::clamp(row, 1, rows);
  column = std::clamp(column, 1, columns);
  if (terminal_) {
    write_all(fd_, "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
    column_ = column - 1;
    return;
  }
  // A pipe has no rows: the column is reached with blanks, on a new line if
  // it lies behind the text already written.
  std::string out;
  if (column - 1 < column_) line_end(out);
  out.append(static_cast<std::size_t>(column - 1 - column_), ' ');
  column_ = column - 1;
  write_all(fd_, out);
}

void TerminalConsole::set_colour(int foreground, std::optional<int> background) {
  if (background) background_ = *background & 15;
  if (!terminal_) return;
  const int fg = ansi_colour(foreground);
  std::string sgr = "\x1b[0;" + std::to_string(fg < 8 ? 30 + fg : 90 + fg - 8);
  if (background_) {
    const int bg = ansi_colour(*background_);
    sgr += ";" + std::to_string(bg < 8 ? 40 + bg : 100 + bg - 8);
  }
  sgr += "m";
  write_all(fd_, sgr);
  coloured_ = true;
}

void TerminalConsole::reset_attributes() {
  if (terminal_ && coloured_) write_all(fd_, "\x1b[0m");
  coloured_ = false;
}

}  // namespace kestrel::host
