// The platform on a Linux host: the terminal as the text console and the
// keyboard, a VGA model shown in a window (or kept in memory only), PNG
// snapshots, the local clock, the terminal bell, and far memory with the
// emulated resident TCP/IP driver behind interrupt 0x61; in window mode the
// emulated mouse driver behind interrupt 0x33, fed by the window's pointer.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/command_tail.h"
#include "host/key_codes.h"
#include "host/key_decoder.h"
#include "host/picture_console.h"
#include "host/terminal_console.h"
#include "host/terminal_input.h"
#include "host/window.h"
#include "platform/far_memory.h"
#include "platform/platform.h"
#include "platform/screen_model.h"
#include "resident/mouse_driver.h"
#include "resident/resident_driver.h"

namespace kestrel::host {

class Font;

enum class VideoChoice {
  automatic,  // a window when one can be opened, else headless
  window,
  headless,
};

struct HostOptions {
  Bytes command_tail;
  // Answers to the first prompts, given on the command line; each is shown
  // after its prompt as if typed, and standard input is not read for it.
  std::deque<PromptAnswer> prompt_answers;
  VideoChoice video = VideoChoice::automatic;
  std::string snapshot_path;  // empty: no snapshot
  int input_fd = 0;
  int output_fd = 1;
  int error_fd = 2;
  // The first 8 bytes of a password file (KESTREL_PASSWD_FILE) as it holds
  // them: a password given to the server without a prompt.
  std::optional<std::array<std::uint8_t, 8>> password_file;
  // The desktop name for the window's title, asked for when the window
  // opens; the bytes are shown as the PC's glyphs.
  std::function<Bytes()> desktop_name;
  // The time of day the clock reads, as the real-time clock gives it; empty:
  // the system's own. Tests set the hour they need.
  std::function<timespec()> wall_clock;
};

// KESTREL_VIDEO (window, headless; anything else or unset: automatic) and
// KESTREL_SNAPSHOT; a note for the user in note when a value is not understood.
HostOptions options_from_environment(std::string& note);

class HostPlatform final : public Platform {
 public:
  // The program's data segment; the driver keeps its records in its own.
  static constexpr std::uint16_t data_segment_number = 0x2000;
  static constexpr std::uint16_t receive_offset = 0x0100;
  static constexpr std::uint16_t send_offset = receive_offset + receive_area_size;
  static constexpr std::uint8_t driver_vector = 0x61;

  explicit HostPlatform(HostOptions options);
  ~HostPlatform() override;
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  // Console
  void print_text(BytesView text) override;
  void print_line(BytesView text) override;
  void print_number(std::int16_t value) override;
  Bytes read_line(BytesView prompt) override;
  std::int16_t read_integer(BytesView prompt) override;
  void clear_screen() override;
  void set_text_mode() override;
  void set_colour(std::int16_t foreground, std::optional<std::int16_t> background) override;
  void locate(std::int16_t row, std::int16_t column) override;

  // Graphics
  void set_graphics_mode() override;
  void reset_palette() override;
  void plot_point(std::int16_t column, std::int16_t row, std::int16_t colour) override;
  void plot_points(std::int16_t column, std::int16_t row,
                   std::span<const std::uint8_t> colours) override {
    if (!graphics_) return;
    screen_.plot_points(column, row, colours.data(), colours.size());
    changed_rows(row, row);
  }
  void fill_box(std::int16_t column1, std::int16_t row1, std::int16_t column2, std::int16_t row2,
                std::int16_t colour) override;
  void set_palette(std::int16_t index, std::int32_t rgb) override;

  // Keyboard, clock, command line, speaker
  Bytes poll_key() override;
  void hold_keystrokes(bool hold) override { keys_held_ = hold; }
  float clock_seconds() override;
  Bytes command_tail() override { return options_.command_tail; }
  void beep() override;

  // Password and cipher
  bool password_saved() override { return options_.password_file.has_value(); }
  Bytes read_password(BytesView prompt) override;
  void des_encrypt(const std::array<std::uint8_t, 8>& key, std::span<std::uint8_t> blocks) override;

  // The end of the program
  void end_program() override;
  void report_fault(BytesView message, std::uint16_t segment, std::uint16_t offset) override;

  // Interrupts and far memory
  void software_interrupt(std::uint8_t vector, const RegisterBlock& in,
                          RegisterBlock& out) override;
  std::uint8_t read_far_byte(std::uint16_t segment, std::uint16_t offset) override;
  DataSegment data_segment() override;
  std::span<std::uint8_t> data_bytes(std::uint16_t offset, std::size_t length) override;

  // Pacing
  void wait_for_input(int milliseconds, InputWait what) override;

  // The terminal, the window and the console colours as they were at start.
  // Done by the destructor too; safe to call more than once.
  void restore();

  // For tests and the program's main.
  const ScreenModel& screen() const { return screen_; }
  bool in_graphics_mode() const { return graphics_; }
  bool window_open() const { return window_ != nullptr; }
  // A snapshot was due and could not be written (its line has been shown).
  bool snapshot_failed() const { return snapshot_failed_; }
  // The mouse driver, for what the window's pointer does.
  resident::MouseDriver& mouse() { return mouse_; }

 private:
  using Clock = std::chrono::steady_clock;
  std::int64_t now_ms() const;
  const Font& font();
  void console_write(BytesView text);
  PromptAnswer take_answer(BytesView prompt);
  void bell();
  void note(const std::string& text);
  // Whether set_graphics_mode is to open a window: known from the start.
  bool window_wanted() const;
  void open_window_if_wanted();
  // Why no window shows the screen, and where the screen goes instead.
  void no_window_note(const std::string& reason);
  void leave_graphics();
  void write_snapshot_if_due();
  // Takes in the terminal's bytes and what the window has, each when asked
  // to; true when a key is ready for the program.
  bool gather_keys(bool read_terminal, bool pump_window);
  // Whether poll_key has a key to hand out: any, or while keys are held only
  // an Alt+Esc among them.
  bool key_for_program() const;
  // Whether the terminal is read now: not while enough keys wait decoded.
  bool room_for_terminal_keys() const;
  void present_if_due(bool force, Clock::time_point now);
  // Rows of the screen drawn since the window last showed it.
  void changed_rows(int top, int bottom) {
    screen_changed_ = true;
    changed_top_ = std::min(changed_top_, top);
    changed_bottom_ = std::max(changed_bottom_, bottom);
  }
  void changed_screen() { changed_rows(0, ScreenModel::height - 1); }

  HostOptions options_;
  TerminalInput input_;
  KeyDecoder decoder_;
  std::deque<Keystroke> keys_;
  // The program takes no keystroke but Alt+Esc just now (hold_keystrokes).
  bool keys_held_ = false;
  // Set when the latest input wait saw nothing at the keyboard: the next
  // poll_key then needs no system call of its own, since a key typed since
  // makes the next wait return at once. Halves the idle pass's keyboard cost.
  bool keyboard_idle_after_wait_ = false;
  // The latest input wait was for a keystroke alone, and no key has ended it.
  bool waiting_on_keyboard_only_ = false;
  // "/EOF": the end of standard input ends the program (see poll_key).
  bool end_with_input_;
  // When the server's bytes were last read on the graphics screen.
  std::optional<Clock::time_point> server_sent_at_;
  bool end_of_input_ends_now() const;
  // When poll_key last looked at the terminal and the window, on the coarse clock.
  Clock::time_point last_keyboard_look_{};
  TerminalConsole console_;
  bool echo_lines_;
  bool saved_password_given_ = false;  // the terminal does not show typed lines itself

  ScreenModel screen_;
  std::unique_ptr<Font> font_;
  PictureConsole picture_;
  bool graphics_ = false;
  bool graphics_used_ = false;
  bool snapshot_written_ = false;
  bool snapshot_failed_ = false;
  std::unique_ptr<Window> window_;
  bool window_failed_ = false;
  bool screen_changed_ = false;
  int changed_top_ = ScreenModel::height;
  int changed_bottom_ = -1;
  Clock::time_point last_present_{};

  FarMemory memory_;
  resident::ResidentDriver driver_;

  // The window's pointer goes to the mouse driver.
  struct MouseFeed final : PointerSink {
    explicit MouseFeed(resident::MouseDriver& m) : mouse(m) {}
    void pointer_moved(int x, int y) override { mouse.move_to(x, y); }
    void pointer_button(int button, bool down, int x, int y) override {
      mouse.set_button(button, down, x, y);
    }
    void pointer_wheel(int steps) override { mouse.turn_wheel(steps); }
    resident::MouseDriver& mouse;
  };
  resident::MouseDriver mouse_;
  MouseFeed mouse_feed_{mouse_};
};

}  // namespace kestrel::host
