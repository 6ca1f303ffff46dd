#include "host/host_platform.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "host/command_tail.h"
#include "host/cp437.h"
#include "host/des_cipher.h"
#include "host/font.h"
#include "host/output_fd.h"
#include "host/password_file.h"
#include "host/snapshot.h"
#include "host/terminal_restore.h"
#include "host/window.h"
#include "platform/bios_keyboard_flags.h"
#include "platform/mouse_interface.h"
#include "platform/tcp_driver.h"

namespace kestrel::host {

static_assert(HostPlatform::data_segment_number != resident::ResidentDriver::segment);
static_assert(HostPlatform::send_offset + send_area_size <= FarMemory::segment_size);

namespace {

// At most this often the window is shown anew while the picture changes:
// once per refresh of a 60 Hz display.
constexpr auto present_interval = std::chrono::milliseconds(16);
// The longest a wait sleeps without looking at an open window that offers
// no descriptor to wait on.
constexpr int window_poll_ms = 5;
constexpr auto keyboard_look_interval = std::chrono::milliseconds(1);
// The terminal is read only while fewer keys than this wait decoded, and at
// most this many bytes at a time: a script or a paste that types faster than
// the keys are sent waits in the kernel's pipe, not in memory here.
constexpr std::size_t decoded_keys_read_below = 256;
constexpr std::size_t terminal_read_bytes = 1024;
// With "/EOF", the server's picture counts as in once it has sent nothing
// for this long.
constexpr auto picture_quiet = std::chrono::milliseconds(500);

// The steady clock in the kernel's ticks (a few milliseconds): read without
// touching the time-stamp counter, it costs a third of a precise read, and
// the keyboard's turn before every Raw row reads it.
std::chrono::steady_clock::time_point coarse_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return std::chrono::steady_clock::time_point(std::chrono::seconds(ts.tv_sec) +
                                               std::chrono::nanoseconds(ts.tv_nsec));
}

bool same_terminal(int a, int b) {
  if (!::isatty(a) || !::isatty(b)) return false;
  struct stat first = {};
  struct stat second = {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

}  // namespace

HostOptions options_from_environment(std::string& note) {
  HostOptions options;
  note.clear();
  if (const char* video = std::getenv("KESTREL_VIDEO"); video && *video) {
    const std::string v = video;
    if (v == "window") {
      options.video = VideoChoice::window;
    } else if (v == "headless") {
      options.video = VideoChoice::headless;
    } else if (v != "auto") {
      note = "kestrel: KESTREL_VIDEO=" + v + " is not window or headless; choosing by itself";
    }
  }
  if (const char* path = std::getenv("KESTREL_SNAPSHOT"); path && *path) {
    options.snapshot_path = path;
  }
  return options;
}

HostPlatform::HostPlatform(HostOptions options)
    : options_(std::move(options)),
      input_(options_.input_fd),
      end_with_input_(options_.command_tail.find("/EOF") != Bytes::npos),
      console_(options_.output_fd, ::isatty(options_.output_fd) != 0, [this] { bell(); }),
      echo_lines_(!(input_.is_terminal() && same_terminal(options_.input_fd, options_.output_fd))),
      picture_(
          screen_, [this]() -> const Font& { return font(); }, [this] { bell(); }),
      driver_(memory_) {
  memory_.segment(data_segment_number);
  memory_.segment(bios_keyboard_flags::segment);  // the BIOS data area
  // A mouse is there when its window will be: decided before any graphics.
  mouse_.attach(window_wanted());
}

HostPlatform::~HostPlatform() {
  restore();
}

void HostPlatform::restore() {
  window_.reset();
  input_.restore();
  console_.reset_attributes();
  terminal_restore::output_attributes(options_.output_fd, false);
}

std::int64_t HostPlatform::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

const Font& HostPlatform::font() {
  if (!font_) {
    std::string why;
    font_ = std::make_unique<Font>(load_console_font(font_candidates(), why));
    if (!why.empty()) note(why);
  }
  return *font_;
}

void HostPlatform::note(const std::string& text) {
  write_all(options_.error_fd, text + "\n");
}

void HostPlatform::bell() {
  // The terminal's bell, wherever there is a terminal to ring.
  if (console_.is_terminal()) {
    write_all(options_.output_fd, "\a");
  } else if (::isatty(options_.error_fd)) {
    write_all(options_.error_fd, "\a");
  }
}

// --- Console -------------------------------------------------------------------

void HostPlatform::console_write(BytesView text) {
  if (graphics_) {
    picture_.write(text);
    changed_screen();
  } else {
    console_.write(text);
  }
}

void HostPlatform::print_text(BytesView text) {
  console_write(text);
}

void HostPlatform::print_line(BytesView text) {
  console_write(text);
  console_write("\n");
}

void HostPlatform::print_number(std::int16_t value) {
  const int v = value;
  console_write((v < 0 ? "-" + std::to_string(-v) : " " + std::to_string(v)) + " ");
}

PromptAnswer HostPlatform::take_answer(BytesView prompt) {
  PromptAnswer answer = std::move(options_.prompt_answers.front());
  options_.prompt_answers.pop_front();
  console_write(prompt);
  console_write(answer.line + "\n");
  return answer;
}

Bytes HostPlatform::read_line(BytesView prompt) {
  if (!options_.prompt_answers.empty()) return take_answer(prompt).line;
  console_write(prompt);
  bool ended = false;
  Bytes line = utf8_to_cp437_text(input_.read_line(ended));
  if (graphics_) {
    console_write(line + "\n");
  } else if (echo_lines_) {
    console_.write(line + "\n");  // as the PC would show it: a script's answers are seen too
  } else if (ended) {
    console_.write("\n");  // the terminal shows no line end for the end of input
  } else {
    console_.at_line_start();  // the terminal's own echo ended the line
  }
  return line;
}

std::int16_t HostPlatform::read_integer(BytesView prompt) {
  if (!options_.prompt_answers.empty()) return take_answer(prompt).number;
  for (;;) {
    const IntegerEntry entry = parse_integer_entry(read_line(prompt));
    switch (entry.kind) {
      case IntegerEntry::Kind::number:
        return entry.value;
      case IntegerEntry::Kind::overflow:
        print_line("Overflow");
        [[fallthrough]];
      case IntegerEntry::Kind::not_a_number:
        print_line("Redo from start");
        break;
    }
  }
}

void HostPlatform::clear_screen() {
  if (graphics_) {
    picture_.clear();
    changed_screen();
  } else {
    console_.clear_screen();
  }
}

void HostPlatform::set_text_mode() {
  if (graphics_) leave_graphics();
}

void HostPlatform::set_colour(std::int16_t foreground, std::optional<std::int16_t> background) {
  std::optional<int> bg;
  if (background) bg = *background;
  if (graphics_) {
    picture_.set_colour(foreground, bg);
  } else {
    console_.set_colour(foreground, bg);
    if (console_.is_terminal()) terminal_restore::output_attributes(options_.output_fd, true);
  }
}

void HostPlatform::locate(std::int16_t row, std::int16_t column) {
  if (graphics_) {
    picture_.locate(row, column);
  } else {
    console_.locate(row, column);
  }
}

// --- Graphics -------------------------------------------------------------------

void HostPlatform::set_graphics_mode() {
  graphics_ = true;
  server_sent_at_.reset();
  waiting_on_keyboard_only_ = false;
  graphics_used_ = true;
  screen_.clear();
  screen_.reset_palette();
  picture_.reset();
  changed_screen();
  open_window_if_wanted();
}

bool HostPlatform::window_wanted() const {
  return options_.video == VideoChoice::window ||
         (options_.video == VideoChoice::automatic && windows_built_in() && display_reachable());
}

void HostPlatform::no_window_note(const std::string& reason) {
  note("kestrel: no window (" + reason + "); the screen is kept in memory" +
       (options_.snapshot_path.empty()
            ? " only"
            : " and saved to " + options_.snapshot_path + " at the end") +
       (input_.is_terminal() ? ". Esc Esc ends the program." : "."));
}

void HostPlatform::open_window_if_wanted() {
  if (window_ || window_failed_) return;
  if (!window_wanted()) {
    window_failed_ = true;  // said once per run
    if (input_.is_terminal()) {
      no_window_note(options_.video == VideoChoice::headless ? "KESTREL_VIDEO=headless"
                                                             : "no display");
    }
    return;
  }
  std::string title = "KESTREL";
  if (options_.desktop_name) {
    const Bytes name = options_.desktop_name();
    if (!name.empty()) title += " - " + cp437_to_utf8(name.substr(0, 80));
  }
  std::string error;
  window_ = open_window(title, error);
  if (!window_) {
    window_failed_ = true;
    no_window_note(error);
    return;
  }
  window_->set_pointer_sink(&mouse_feed_);
  last_present_ = {};
}

void HostPlatform::leave_graphics() {
  window_.reset();
  graphics_ = false;
}

void HostPlatform::reset_palette() {
  screen_.reset_palette();
  changed_screen();
}

void HostPlatform::plot_point(std::int16_t column, std::int16_t row, std::int16_t colour) {
  if (!graphics_) return;  // the text screen has no pixels; the last picture stays as it was
  screen_.plot_point(column, row, colour);
  changed_rows(row, row);
}

void HostPlatform::fill_box(std::int16_t column1, std::int16_t row1, std::int16_t column2,
                            std::int16_t row2, std::int16_t colour) {
  if (!graphics_) return;
  screen_.fill_box(column1, row1, column2, row2, colour);
  changed_rows(std::min(row1, row2), std::max(row1, row2));
}

void HostPlatform::set_palette(std::int16_t index, std::int32_t rgb) {
  screen_.set_palette(index, rgb);
  changed_screen();
}

void HostPlatform::present_if_due(bool force, Clock::time_point now) {
  if (!window_) return;
  if (!force && !screen_changed_ && !window_->needs_present()) return;
  if (!force && now - last_present_ < present_interval) return;
  window_->present(screen_, changed_top_, changed_bottom_);
  screen_changed_ = false;
  changed_top_ = ScreenModel::height;
  changed_bottom_ = -1;
  last_present_ = now;
}

// --- Keyboard, clock, speaker -----------------------------------------------------

bool HostPlatform::gather_keys(bool read_terminal, bool pump_window) {
  if (read_terminal && keys_.size() < decoded_keys_read_below) {
    const std::string bytes = input_.take_available(terminal_read_bytes);
    if (!bytes.empty()) decoder_.feed(bytes, now_ms());
    if (input_.ended()) decoder_.end_of_input();
  }
  // The precise clock only while the decoder holds bytes it may time.
  if (decoder_.holding()) {
    const std::int64_t now = now_ms();
    for (Bytes key = decoder_.next(now); !key.empty(); key = decoder_.next(now)) {
      keys_.push_back({std::move(key), decoder_.flags()});
    }
  }
  if (pump_window && window_) window_->pump(keys_);
  return !keys_.empty();
}

Bytes HostPlatform::poll_key() {
  // The terminal and the window are looked at once per tick of the coarse
  // clock at most: a long Raw rectangle polls the keyboard before every row,
  // and a system call (or a pump of the window's events) per row would cost
  // more than the drawing, while a key is still seen within a tick.
  const auto now = coarse_now();
  const bool look =
      !keyboard_idle_after_wait_ && now - last_keyboard_look_ >= keyboard_look_interval;
  if (look) last_keyboard_look_ = now;
  gather_keys(look, look);
  keyboard_idle_after_wait_ = false;
  present_if_due(false, now);
  // The BIOS keeps its keyboard flags as they stand; here they stand as
  // they did when the keystroke handed out was typed, so that a Shift let go
  // before the program polled still counts for the key it was held with.
  const std::uint8_t flags =
      keys_.empty() ? (window_ ? window_->keyboard_flags() : 0) : keys_.front().flags;
  memory_.write(bios_keyboard_flags::segment, bios_keyboard_flags::offset, flags);
  if (keys_.empty()) {
    if (!end_of_input_ends_now()) return {};
    waiting_on_keyboard_only_ = false;
    return alt_escape();
  }
  Bytes key = std::move(keys_.front().bytes);
  keys_.pop_front();
  // The program waits on the keyboard alone only where it drops the key that
  // ends the wait: an Esc taken there has not gone on, so it pairs with none.
  if (waiting_on_keyboard_only_ && key == "\x1b") decoder_.forget_escape();
  waiting_on_keyboard_only_ = false;  // the key ends that wait
  return key;
}

bool HostPlatform::end_of_input_ends_now() const {
  // "/EOF": once the input has ended and every key in it has been taken,
  // the end of input is Alt+Esc. Where the program waits on the keyboard
  // alone it drops that key, so there it only ends the wait; elsewhere it is
  // given once the server's picture is in.
  if (!end_with_input_ || !input_.ended() || decoder_.deadline()) return false;
  if (waiting_on_keyboard_only_) return true;
  return graphics_ && server_sent_at_ && coarse_now() - *server_sent_at_ >= picture_quiet;
}

float HostPlatform::clock_seconds() {
  timespec ts{};
  if (options_.wall_clock) {
    ts = options_.wall_clock();
  } else {
    ::clock_gettime(CLOCK_REALTIME, &ts);
  }
  tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  const long hundredths =
      (local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec) * 100L + ts.tv_nsec / 10'000'000L;
  return static_cast<float>(hundredths) / 100.0f;
}

void HostPlatform::beep() {
  bell();
}

// --- Password and cipher -------------------------------------------------------------

Bytes HostPlatform::read_password(BytesView prompt) {
  if (options_.password_file && !saved_password_given_) {
    saved_password_given_ = true;
    return decode_password_file(*options_.password_file);
  }
  // Whatever was typed before the question is not the answer, and must not
  // reach the server as keys once the session runs.
  keys_.clear();
  decoder_ = KeyDecoder();
  input_.discard_typed();
  console_write(prompt);
  bool ended = false;
  Bytes password = input_.read_secret_line(ended);
  // Never shown: the line ends here, whatever the terminal did.
  console_write("\n");
  return password;
}

void HostPlatform::des_encrypt(const std::array<std::uint8_t, 8>& key,
                               std::span<std::uint8_t> blocks) {
  des_ecb_encrypt(key, blocks);
}

// --- The end of the program ---------------------------------------------------------

void HostPlatform::write_snapshot_if_due() {
  if (options_.snapshot_path.empty() || !graphics_used_ || snapshot_written_) return;
  snapshot_written_ = true;
  const std::string error = write_snapshot(options_.snapshot_path, screen_);
  if (!error.empty()) note("kestrel: snapshot " + options_.snapshot_path + ": " + error);
}

void HostPlatform::end_program() {
  write_snapshot_if_due();
  if (graphics_) leave_graphics();
  restore();
}

void HostPlatform::report_fault(BytesView message, std::uint16_t segment, std::uint16_t offset) {
  char place[16];
  std::snprintf(place, sizeof place, "%04X:%04X", segment, offset);
  const Bytes first = Bytes(message) + " in line 0 of module KESTREL  at address " + place;
  const Bytes second = "Hit any key to return to system";
  // Standard error gets the lines too, unless the console already showed
  // them on that same terminal.
  const bool shown_on_error_terminal =
      !graphics_ && same_terminal(options_.output_fd, options_.error_fd);
  console_write("\n");
  print_line(first);
  print_line(second);
  if (!shown_on_error_terminal) {
    write_all(options_.error_fd, "\n" + cp437_to_utf8(first) + "\n" + second + "\n");
  }
  present_if_due(true, coarse_now());
  // One key; the end of input counts as one, so that a script is never held up.
  while (poll_key().empty() && !input_.at_end()) {
    wait_for_input(1000, InputWait::keyboard);
  }
  write_snapshot_if_due();
  if (graphics_) leave_graphics();
  restore();
}

// --- Interrupts and far memory -------------------------------------------------------

void HostPlatform::software_interrupt(std::uint8_t vector, const RegisterBlock& in,
                                      RegisterBlock& out) {
  out = in;
  if (vector == mouse::vector) {
    mouse_.interrupt(in, out);
    return;
  }
  if (vector != driver_vector) return;  // nothing behind it
  // DS or ES given as 0xFFFF keep their value: the program's data segment.
  RegisterBlock issued = in;
  if (issued.ds == 0xFFFF) issued.ds = data_segment_number;
  if (issued.es == 0xFFFF) issued.es = data_segment_number;
  out = issued;
  driver_.interrupt(issued, out);
  if (issued.ax == tcp_driver::function::read && out.ax != 0 && graphics_) {
    server_sent_at_ = coarse_now();
  }
}

std::uint8_t HostPlatform::read_far_byte(std::uint16_t segment, std::uint16_t offset) {
  return memory_.read(segment, offset);
}

DataSegment HostPlatform::data_segment() {
  return {data_segment_number, receive_offset, static_cast<std::uint16_t>(send_offset)};
}

std::span<std::uint8_t> HostPlatform::data_bytes(std::uint16_t offset, std::size_t length) {
  auto segment = memory_.segment(data_segment_number);
  return segment.subspan(offset, std::min(length, segment.size() - offset));
}

// --- Pacing ----------------------------------------------------------------------------

void HostPlatform::wait_for_input(int milliseconds, InputWait what) {
  waiting_on_keyboard_only_ = what == InputWait::keyboard;
  // Bytes already at the keyboard make the poll below return at once, so
  // only what is decoded, what the terminal's buffer still holds and the
  // window need looking at first. The window is pumped after it is shown:
  // showing it may read its events off the X connection, where the poll
  // below would no longer see them.
  present_if_due(false, coarse_now());
  if (gather_keys(input_.has_buffered(), true)) return;
  if (what == InputWait::keyboard_or_network && driver_.has_news()) return;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
  std::vector<pollfd> fds;
  for (;;) {
    const auto now = Clock::now();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    int timeout = static_cast<int>(std::max<std::int64_t>(left, 0));
    if (auto due = decoder_.deadline()) {
      // A lone ESC is decided on time, not at the end of a long wait.
      timeout = std::min(timeout, static_cast<int>(std::max<std::int64_t>(*due - now_ms() + 1, 0)));
    }
    const int window_fd = window_ ? window_->poll_fd() : -1;
    if (window_ && window_fd < 0) timeout = std::min(timeout, window_poll_ms);
    if (window_ && screen_changed_) {
      // A picture held back by the present interval is shown when it is due.
      const auto due = std::chrono::ceil<std::chrono::milliseconds>(last_present_ +
                                                                    present_interval - coarse_now())
                           .count();
      timeout = std::min(timeout, static_cast<int>(std::clamp<std::int64_t>(due, 1, 1000)));
    }

    fds.clear();
    const bool keyboard_polled = !input_.at_end();
    if (keyboard_polled) fds.push_back({input_.fd(), POLLIN, 0});
    if (window_fd >= 0) fds.push_back({window_fd, POLLIN, 0});
    const std::size_t first_network = fds.size();
    if (what == InputWait::keyboard_or_network) driver_.append_poll_fds(fds);
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    bool typed = false;
    bool network = false;
    if (ready > 0) {
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        if (keyboard_polled && i == 0) {
          typed = true;
        } else if (i >= first_network) {
          network = true;
        }
      }
    }
    keyboard_idle_after_wait_ = keyboard_polled && !typed;
    present_if_due(false, coarse_now());
    if (gather_keys(typed, true)) return;
    if (network || Clock::now() >= deadline) return;
  }
}

}  // namespace kestrel::host
