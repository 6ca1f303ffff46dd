// The keyboard as standard input gives it: a terminal, or a pipe or file
// from which a script types. Lines for the prompts and raw bytes for the
// keystrokes come from one buffer, so nothing typed after a prompt's line is
// lost to it: a line takes its bytes up to its end and leaves the rest.
#pragma once

#include <termios.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/types.h"

namespace kestrel::host {

class TerminalInput {
 public:
  explicit TerminalInput(int fd);
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  int fd() const { return fd_; }
  bool is_terminal() const { return terminal_; }
  // The end of input was reached and nothing is left in the buffer.
  bool ended() const { return ended_ && buffer_.empty(); }
  // The end of input was reached: there is nothing more to wait for.
  bool at_end() const { return ended_; }
  // Bytes have been read that nobody has taken yet.
  bool has_buffered() const { return !buffer_.empty(); }
  // Nothing will come beyond what the input holds now, read or not: it has
  // ended, or it is a file, or a pipe or socket that no writer holds open.
  bool end_in_sight() const;

  // One line for a prompt, with the terminal's own line editing and echo:
  // the bytes before its end (LF, CR or CR LF, which is consumed). At the end
  // of input, what came before it, perhaps nothing, and ended is set. Waits.
  Bytes read_line(bool& ended);
  // Drops whatever was typed and not yet read: the bytes buffered here, and a
  // terminal's unread input or whatever a pipe holds just now.
  void discard_typed();
  // One line for a password: as read_line, but a terminal does not show it
  // while it is typed (its modes come back however the program ends), and
  // what held it here is cleared. Waits.
  Bytes read_secret_line(bool& ended);
  // Puts a terminal into key mode (no echo, no line editing, no signal keys,
  // every byte as it comes) and returns up to at_most of the bytes that have
  // come, without waiting. The rest waits in the kernel, not here.
  std::string take_available(std::size_t at_most);
  // The terminal's modes as they were found.
  void restore();

 private:
  // One read of up to at_most bytes into the buffer; waits for input when
  // wait is set.
  void fill(bool wait, std::size_t at_most = 4096);
  void line_mode();
  void key_mode();
  void drop_lf_after_cr();
  // The line at the front of the buffer, up to its end, as read_line takes it;
  // false when no whole line is there yet.
  bool take_line(Bytes& line);

  int fd_;
  bool terminal_ = false;
  bool file_ = false;  // a regular file: its end is there already
  bool ended_ = false;
  bool keys_ = false;
  bool skip_lf_ = false;  // a line ended at a CR: an LF right after it belongs to it
  std::string buffer_;
  termios original_{};
  termios raw_{};
};

}  // namespace kestrel::host
