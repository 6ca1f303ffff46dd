/*
 * Reads input through one buffer in two ways: read_line waits for whole lines under the terminal's
 * original settings, while take_available returns at once with what has arrived in raw mode. Each
 * switches to its own mode first, and both refill through fill, which records the end of input in
 * ended_. Bytes left over by one call stay buffered for the next, whichever kind it is.
 */
#include "platform/host/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/host/terminal_restore.h"

namespace kestrel::host {

TerminalInput::TerminalInput(int fd) : fd_(fd) {
  // Mode switches act only when this succeeds; a pipe or file is read without them.
  if (::isatty(fd) && ::tcgetattr(fd, &original_) == 0) {
    terminal_ = true;
    terminal_restore::remember_input(fd, original_);
    raw_ = original_;
    raw_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw_.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw_.c_cc[VMIN] = 0;
    raw_.c_cc[VTIME] = 0;
    // Output processing stays on: a line end still returns the carriage.
  }
}

TerminalInput::~TerminalInput() {
  restore();
}

void TerminalInput::line_mode() {
  if (!terminal_ || !keys_) return;
  ::tcsetattr(fd_, TCSANOW, &original_);
  keys_ = false;
  terminal_restore::input_in_key_mode(nullptr);
}

void TerminalInput::key_mode() {
  if (!terminal_ || keys_) return;
  // Registered first, so that a signal in between still restores.
  terminal_restore::input_in_key_mode(&raw_);
  ::tcsetattr(fd_, TCSANOW, &raw_);
  keys_ = true;
}

void TerminalInput::restore() {
  line_mode();
}

void TerminalInput::fill(bool wait, std::size_t at_most) {
  if (ended_) return;
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, wait ? -1 : 0);
  // An interrupted wait is not the end of input: read_line loops and waits again.
  if (ready < 0 && errno == EINTR) return;
  if (ready <= 0) {
    if (ready < 0) ended_ = true;  // not pollable any more: nothing will come
    return;
  }
  char chunk[4096];
  const ssize_t n = ::read(fd_, chunk, std::min(sizeof chunk, at_most));
  if (n > 0) {
    buffer_.append(chunk, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    ended_ = true;  // end of file, or a terminal that hung up
  }
}

void TerminalInput::drop_lf_after_cr() {
  // The LF of a CR LF pair may arrive in a later read, so the flag stays set until there is a byte
  // to test.
  if (skip_lf_ && !buffer_.empty()) {
    if (buffer_[0] == '\n') buffer_.erase(0, 1);
    skip_lf_ = false;
  }
}

Bytes TerminalInput::read_line(bool& ended) {
  line_mode();
  ended = false;
  for (;;) {
    drop_lf_after_cr();
    const auto end = buffer_.find_first_of("\r\n");
    if (end != std::string::npos) {
      Bytes line = buffer_.substr(0, end);
      skip_lf_ = buffer_[end] == '\r';
      buffer_.erase(0, end + 1);
      return line;
    }
    if (ended_) {
      ended = true;
      Bytes line = std::move(buffer_);
      buffer_.clear();
      return line;
    }
    fill(true);
  }
}

std::string TerminalInput::take_available(std::size_t at_most) {
  key_mode();
  // The test also keeps the requested count above 0: a zero-byte read would be taken for the end
  // of input.
  if (buffer_.size() < at_most) fill(false, at_most - buffer_.size());
  drop_lf_after_cr();
  const std::size_t n = std::min(at_most, buffer_.size());
  std::string out = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return out;
}

}  // namespace kestrel::host
