// The platform on a Linux host, joined from its rooms: the console (the
// terminal, or the picture's text in graphics mode), the graphics screen with
// its window and snapshot (and the window's clipboard), the keyboard, the
// wait for input, the clock, the inflate and deflate streams (zlib), and the
// emulated resident drivers with far memory. Each operation of the contract
// goes to the room that does it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "host/console.h"
#include "host/event_loop.h"
#include "host/graphics_screen.h"
#include "host/host_options.h"
#include "host/keyboard.h"
#include "host/resident_wiring.h"
#include "host/terminal_input.h"
#include "host/zlib_deflaters.h"
#include "host/zlib_streams.h"
#include "platform/platform.h"
#include "platform/screen_model.h"
#include "resident/mouse_driver.h"

namespace kestrel::host {

class HostPlatform final : public Platform {
 public:
  explicit HostPlatform(HostOptions options);
  ~HostPlatform() override;
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  // Console
  void print_text(BytesView text) override { console_.write(text); }
  void print_line(BytesView text) override { console_.write_line(text); }
  void print_glyphs(BytesView text) override { console_.write_glyphs(text); }
  void print_number(std::int16_t value) override { console_.write_number(value); }
  Bytes read_line(BytesView prompt) override { return console_.read_line(prompt); }
  std::int16_t read_integer(BytesView prompt) override { return console_.read_integer(prompt); }
  void clear_screen() override { console_.clear_screen(); }
  void set_text_mode() override {
    if (screen_.active()) screen_.leave();
  }
  void set_colour(std::int16_t foreground, std::optional<std::int16_t> background) override {
    console_.set_colour(foreground, background);
  }
  void locate(std::int16_t row, std::int16_t column) override { console_.locate(row, column); }

  // Graphics
  void set_graphics_mode() override;
  void reset_palette() override { screen_.reset_palette(); }
  void plot_point(std::int16_t column, std::int16_t row, std::int16_t colour) override {
    screen_.plot_point(column, row, colour);
  }
  void plot_points(std::int16_t column, std::int16_t row,
                   std::span<const std::uint8_t> colours) override {
    screen_.plot_points(column, row, colours);
  }
  void plot_mapped_points(std::int16_t column, std::int16_t row,
                          std::span<const std::uint8_t> pixels, const ColourTable& table) override {
    screen_.plot_mapped_points(column, row, pixels, table);
  }
  void fill_box(std::int16_t column1, std::int16_t row1, std::int16_t column2, std::int16_t row2,
                std::int16_t colour) override {
    screen_.fill_box(column1, row1, column2, row2, colour);
  }
  void copy_box(std::int16_t column1, std::int16_t row1, std::int16_t column2, std::int16_t row2,
                std::int16_t to_column, std::int16_t to_row) override {
    screen_.copy_box(column1, row1, column2, row2, to_column, to_row);
  }
  void set_palette(std::int16_t index, std::int32_t rgb) override {
    screen_.set_palette(index, rgb);
  }

  // The pointer's shape: a window's pointer, where a window is wanted.
  bool can_shape_pointer() override { return window_wanted(options_.video); }
  void set_pointer_shape(const PointerShape& shape) override { screen_.set_pointer_shape(shape); }

  // Keyboard, clock, command line, speaker
  Bytes poll_key() override { return keyboard_.poll_key(); }
  std::optional<KeyRecord> poll_key_record() override { return keyboard_.poll_key_record(); }
  void hold_keystrokes(bool hold) override { keyboard_.hold(hold); }
  float clock_seconds() override { return seconds_since_midnight(options_.wall_clock); }
  Bytes command_tail() override { return options_.command_tail; }
  void beep() override { console_.bell(); }
  void advise(BytesView line) override { console_.advise(line); }

  // Password and cipher
  bool password_saved() override { return options_.password_file.has_value(); }
  Bytes read_password(BytesView prompt) override;
  void des_encrypt(const std::array<std::uint8_t, 8>& key, std::span<std::uint8_t> blocks) override;

  // Inflating, with zlib
  std::uint16_t inflate_open() override { return inflaters_.open(); }
  InflateResult inflate(std::uint16_t stream, std::span<const std::uint8_t> input,
                        std::span<std::uint8_t> output) override {
    return inflaters_.inflate(stream, input, output);
  }
  void inflate_reset(std::uint16_t stream) override { inflaters_.reset(stream); }
  void inflate_close(std::uint16_t stream) override { inflaters_.close(stream); }

  // Deflating, with zlib
  std::uint16_t deflate_open() override { return deflaters_.open(); }
  DeflateResult deflate(std::uint16_t stream, std::span<const std::uint8_t> input,
                        std::span<std::uint8_t> output, bool finish) override {
    return deflaters_.deflate(stream, input, output, finish);
  }
  void deflate_close(std::uint16_t stream) override { deflaters_.close(stream); }

  // The clipboard, the window's display's
  bool clipboard_present() override { return screen_.clipboard_present(); }
  void set_clipboard(BytesView utf8) override { screen_.set_clipboard(utf8); }
  ClipboardChange clipboard_change(std::size_t limit) override {
    return screen_.clipboard_change(limit);
  }

  // The end of the program
  void end_program() override;
  void report_fault(BytesView message, std::uint16_t segment, std::uint16_t offset) override;

  // Interrupts and far memory
  void software_interrupt(std::uint8_t vector, const RegisterBlock& in,
                          RegisterBlock& out) override;
  std::uint8_t read_far_byte(std::uint16_t segment, std::uint16_t offset) override {
    return residents_.read_far_byte(segment, offset);
  }
  DataSegment data_segment() override { return residents_.data_segment(); }
  std::span<std::uint8_t> data_bytes(std::uint16_t offset, std::size_t length) override {
    return residents_.data_bytes(offset, length);
  }

  // The picture
  void picture_complete() override {
    picture_whole_ = true;
    keyboard_.picture_complete();
  }

  // Pacing
  void wait_for_input(int milliseconds, InputWait what) override {
    loop_.wait_for_input(milliseconds, what);
  }

  // The terminal, the window and the console colours as they were at start.
  // Done by the destructor too; safe to call more than once.
  void restore();

  // For tests and the program's main.
  const ScreenModel& screen() const { return screen_.model(); }
  bool in_graphics_mode() const { return screen_.active(); }
  bool window_open() const { return screen_.window_open(); }
  // A snapshot was due and could not be written (its line has been shown).
  bool snapshot_failed() const { return screen_.snapshot_failed(); }
  // The mouse driver, for what the window's pointer does.
  resident::MouseDriver& mouse() { return residents_.mouse(); }
  // The TCP/IP driver, for what records or plays a session through it.
  resident::ResidentDriver& tcp_driver() { return residents_.driver(); }

 private:
  // Back to text mode, the snapshot taken, and the terminal as it was.
  void finish();

  HostOptions options_;
  ZlibStreams inflaters_;
  ZlibDeflaters deflaters_;
  TerminalInput input_;
  ResidentWiring residents_;
  GraphicsScreen screen_;
  Console console_;
  Keyboard keyboard_;
  EventLoop loop_;
  bool saved_password_given_ = false;
  bool picture_whole_ = false;  // the program said the first complete picture is in
};

}  // namespace kestrel::host
