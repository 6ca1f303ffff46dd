#include "host/terminal_input.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/terminal_restore.h"
#include "platform/wipe.h"

namespace kestrel::host {

TerminalInput::TerminalInput(int fd) : fd_(fd) {
  struct stat st = {};
  file_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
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
  if (ready < 0 && errno == EINTR) return;
  if (ready <= 0) {
    if (ready < 0) ended_ = true;  // not pollable any more: nothing will come
    return;
  }
  char chunk[4096];
  const ssize_t n = ::read(fd_, chunk, std::min(sizeof chunk, at_most));
  if (n > 0) {
    buffer_.append(chunk, static_cast<std::size_t>(n));
    wipe(std::span<char>(chunk, static_cast<std::size_t>(n)));  // it may have been a password
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    ended_ = true;  // end of file, or a terminal that hung up
  }
}

bool TerminalInput::end_in_sight() const {
  if (ended_ || file_) return true;
  if (terminal_) return false;
  // A pipe whose writers have all closed it reports a hang-up while the
  // bytes they wrote still wait in it.
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP)) != 0;
}

void TerminalInput::drop_lf_after_cr() {
  if (skip_lf_ && !buffer_.empty()) {
    if (buffer_[0] == '\n') buffer_.erase(0, 1);
    skip_lf_ = false;
  }
}

bool TerminalInput::take_line(Bytes& line) {
  const auto end = buffer_.find_first_of("\r\n");
  if (end == std::string::npos) return false;
  line = buffer_.substr(0, end);
  skip_lf_ = buffer_[end] == '\r';
  // Cleared before the rest moves up, so that no copy of it stays behind.
  wipe(std::span<char>(buffer_.data(), end + 1));
  buffer_.erase(0, end + 1);
  return true;
}

Bytes TerminalInput::read_line(bool& ended) {
  line_mode();
  ended = false;
  for (;;) {
    drop_lf_after_cr();
    if (Bytes line; take_line(line)) return line;
    if (ended_) {
      ended = true;
      Bytes line = std::move(buffer_);
      buffer_.clear();
      return line;
    }
    fill(true);
  }
}

void TerminalInput::discard_typed() {
  wipe(buffer_);
  if (terminal_) {
    ::tcflush(fd_, TCIFLUSH);
    return;
  }
  // A pipe or a file: what it holds now was written before the question.
  for (int i = 0; i < 256 && !ended_; ++i) {
    fill(false);
    if (buffer_.empty()) break;
    wipe(buffer_);
  }
}

Bytes TerminalInput::read_secret_line(bool& ended) {
  if (terminal_) {
    termios quiet = original_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    quiet.c_lflag |= ICANON | ISIG;  // the line is edited as usual and Ctrl+C still ends
    // Registered first, so that a signal in between still restores.
    terminal_restore::input_in_key_mode(&quiet);
    ::tcsetattr(fd_, TCSANOW, &quiet);
    keys_ = false;
  }
  // Room for a long line at once: a buffer that grows leaves copies behind.
  buffer_.reserve(buffer_.size() + std::size_t{2} * 4096);
  ended = false;
  Bytes line;
  for (;;) {
    drop_lf_after_cr();
    if (take_line(line)) break;
    if (ended_) {
      ended = true;
      line = buffer_;
      wipe(buffer_);
      break;
    }
    fill(true);
  }
  if (terminal_) {
    ::tcsetattr(fd_, TCSANOW, &original_);
    terminal_restore::input_in_key_mode(nullptr);
  }
  return line;
}

std::string TerminalInput::take_available(std::size_t at_most) {
  key_mode();
  if (buffer_.size() < at_most) fill(false, at_most - buffer_.size());
  drop_lf_after_cr();
  const std::size_t n = std::min(at_most, buffer_.size());
  std::string out = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return out;
}

}  // namespace kestrel::host
