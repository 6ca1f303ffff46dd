/*
 * Sends the program's text to the graphics screen while that is active and to the terminal
 * otherwise, asking on every write, so a change of mode takes effect with the next one. Line and
 * number prompts use up the queued answers in order before they read the input; the secret prompt
 * does not look at the queue. Lines from read_line are converted to code page 437 before the
 * program sees them.
 */
#include "host/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/cp437.h"
#include "host/output_fd.h"
#include "host/terminal_restore.h"

namespace kestrel::host {

namespace {

// Compares the device numbers, because one terminal may be open under several descriptors. A pipe
// or a file gives false, even against itself.
bool same_terminal(int a, int b) {
  if (!::isatty(a) || !::isatty(b)) return false;
  struct stat first = {};
  struct stat second = {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

}  // namespace

// The bell callback holds this, so the object must stay where it was built. echo_lines_ reads
// input_, which is declared, and so initialised, before it.
Console::Console(int output_fd, int error_fd, std::deque<PromptAnswer> answers,
                 TerminalInput& input, GraphicsScreen& screen)
    : output_fd_(output_fd),
      error_fd_(error_fd),
      answers_(std::move(answers)),
      input_(input),
      screen_(screen),
      terminal_(output_fd, ::isatty(output_fd) != 0, [this] { bell(); }),
      echo_lines_(!(input_.is_terminal() && same_terminal(input_.fd(), output_fd))) {}

void Console::advise(BytesView line) {
  // Through the code page like the console's own text: only the PC's glyphs
  // reach the terminal, never a control of its own.
  write_all(error_fd_, cp437_to_utf8(line) + "\n");
}

// Standard error is tried when the output is redirected; with no terminal on either, nothing is
// written, which keeps the bell character out of files and pipes.
void Console::bell() {
  if (terminal_.is_terminal()) {
    write_all(output_fd_, "\a");
  } else if (::isatty(error_fd_)) {
    write_all(error_fd_, "\a");
  }
}

void Console::restore() {
  terminal_.reset_attributes();
  terminal_restore::output_attributes(output_fd_, false);
}

void Console::write(BytesView text) {
  if (screen_.active()) {
    screen_.write_text(text);
  } else {
    terminal_.write(text);
  }
}

void Console::write_glyphs(BytesView text) {
  if (screen_.active()) {
    screen_.write_glyphs(text);
  } else {
    terminal_.write_glyphs(text);
  }
}

void Console::write_line(BytesView text) {
  write(text);
  write("\n");
}

void Console::write_number(std::int16_t value) {
  // Widened so that -32768 can be negated. 5 is written with a blank on both sides, -5 with its
  // sign in place of the first.
  const int v = value;
  write((v < 0 ? "-" + std::to_string(-v) : " " + std::to_string(v)) + " ");
}

// The caller must have checked that answers_ is not empty, as front() on an empty deque is
// undefined.
PromptAnswer Console::take_answer(BytesView prompt) {
  PromptAnswer answer = std::move(answers_.front());
  answers_.pop_front();
  write(prompt);
  write(answer.line + "\n");
  return answer;
}

Bytes Console::read_line(BytesView prompt) {
  if (!answers_.empty()) return take_answer(prompt).line;
  write(prompt);
  bool ended = false;
  Bytes line = utf8_to_cp437_text(input_.read_line(ended));
  if (screen_.active()) {
    write(line + "\n");
  } else if (echo_lines_) {
    terminal_.write(line + "\n");  // as the PC would show it: a script's answers are seen too
  } else if (ended) {
    terminal_.write("\n");  // the terminal shows no line end for the end of input
  } else {
    terminal_.at_line_start();  // the terminal's own echo ended the line
  }
  return line;
}

std::int16_t Console::read_integer(BytesView prompt) {
  // A queued answer's number is returned as it stands; its line is shown but not parsed, so it
  // cannot bring the prompt back.
  if (!answers_.empty()) return take_answer(prompt).number;
  for (;;) {
    const IntegerEntry entry = parse_integer_entry(read_line(prompt));
    switch (entry.kind) {
      case IntegerEntry::Kind::number:
        return entry.value;
      // 40000 prints both messages, abc only the second; either way the loop shows the prompt
      // again.
      case IntegerEntry::Kind::overflow:
        write_line("Overflow");
        [[fallthrough]];
      case IntegerEntry::Kind::not_a_number:
        write_line("Redo from start");
        break;
    }
  }
}

Bytes Console::read_secret(BytesView prompt) {
  write(prompt);
  bool ended = false;
  Bytes password = input_.read_secret_line(ended);
  // Never shown: the line ends here, whatever the terminal did.
  write("\n");
  return password;
}

void Console::clear_screen() {
  if (screen_.active()) {
    screen_.clear_text();
  } else {
    terminal_.clear_screen();
  }
}

void Console::set_colour(std::int16_t foreground, std::optional<std::int16_t> background) {
  std::optional<int> bg;
  if (background) bg = *background;
  if (screen_.active()) {
    screen_.set_colour(foreground, bg);
  } else {
    terminal_.set_colour(foreground, bg);
    if (terminal_.is_terminal()) terminal_restore::output_attributes(output_fd_, true);
  }
}

void Console::locate(std::int16_t row, std::int16_t column) {
  if (screen_.active()) {
    screen_.locate(row, column);
  } else {
    terminal_.locate(row, column);
  }
}

void Console::show_fault(BytesView first, BytesView second) {
  // In graphics mode the two lines go into the picture, so standard error gets them even when it
  // is the same terminal.
  const bool shown_on_error_terminal = !screen_.active() && same_terminal(output_fd_, error_fd_);
  write("\n");
  write_line(first);
  write_line(second);
  if (!shown_on_error_terminal) {
    write_all(error_fd_, "\n" + cp437_to_utf8(first) + "\n" + Bytes(second) + "\n");
  }
}

}  // namespace kestrel::host
