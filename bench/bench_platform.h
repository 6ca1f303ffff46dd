// A platform for the in-process benchmarks: the screen is a ScreenModel, the
// driver behind interrupt 0x61 hands out a prepared server stream in reads of
// at most CX bytes, copied into the program's receive area as a resident
// driver would copy them, and writes are counted and dropped. Nothing is
// recorded per call, so the cost measured is the program's own.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "host/zlib_deflaters.h"
#include "host/zlib_streams.h"
#include "platform/platform.h"
#include "platform/screen_model.h"

namespace kestrel::bench {

class BenchPlatform final : public Platform {
 public:
  static constexpr std::uint16_t data_segment_number = 0x2000;
  static constexpr std::uint16_t receive_offset = 0x0100;
  static constexpr std::uint16_t send_offset = receive_offset + receive_area_size;
  static constexpr std::uint16_t driver_segment = 0xC800;

  // The stream the driver serves from its start; the bytes must outlive the reads.
  void serve(std::span<const std::uint8_t> stream) {
    stream_ = stream;
    served_ = 0;
  }
  bool drained() const { return served_ == stream_.size(); }

  ScreenModel screen;
  std::uint64_t reads = 0;
  std::uint64_t bytes_written = 0;

  // --- Platform: the parts a running session uses ---
  void plot_point(std::int16_t column, std::int16_t row, std::int16_t colour) override {
    screen.plot_point(column, row, colour);
  }
  void plot_points(std::int16_t column, std::int16_t row,
                   std::span<const std::uint8_t> colours) override {
    screen.plot_points(column, row, colours.data(), colours.size());
  }
  // As the host's screen stores a row of pixel values.
  void plot_mapped_points(std::int16_t column, std::int16_t row,
                          std::span<const std::uint8_t> pixels, const ColourTable& table) override;
  void fill_box(std::int16_t column1, std::int16_t row1, std::int16_t column2, std::int16_t row2,
                std::int16_t colour) override {
    screen.fill_box(column1, row1, column2, row2, colour);
  }
  void copy_box(std::int16_t column1, std::int16_t row1, std::int16_t column2, std::int16_t row2,
                std::int16_t to_column, std::int16_t to_row) override {
    screen.copy_box(column1, row1, column2, row2, to_column, to_row);
  }
  void set_palette(std::int16_t index, std::int32_t rgb) override {
    screen.set_palette(index, rgb);
  }
  void reset_palette() override { screen.reset_palette(); }
  // Headless, as the benchmarks run: no pointer to shape.
  bool can_shape_pointer() override { return false; }
  void set_pointer_shape(const PointerShape&) override {}
  void set_graphics_mode() override { screen.clear(); }
  Bytes poll_key() override { return {}; }
  void hold_keystrokes(bool) override {}
  void advise(BytesView) override {}
  void software_interrupt(std::uint8_t vector, const RegisterBlock& in,
                          RegisterBlock& out) override;
  std::uint8_t read_far_byte(std::uint16_t, std::uint16_t) override { return 0xFF; }
  DataSegment data_segment() override {
    return {data_segment_number, receive_offset, static_cast<std::uint16_t>(send_offset)};
  }
  std::span<std::uint8_t> data_bytes(std::uint16_t offset, std::size_t length) override {
    return std::span<std::uint8_t>(data_).subspan(offset, length);
  }

  // --- Platform: not reached while a session runs; harmless stand-ins ---
  void print_text(BytesView) override {}
  void print_line(BytesView) override {}
  void print_glyphs(BytesView) override {}
  void print_number(std::int16_t) override {}
  Bytes read_line(BytesView) override { return {}; }
  std::int16_t read_integer(BytesView) override { return 0; }
  void clear_screen() override {}
  void set_text_mode() override {}
  void set_colour(std::int16_t, std::optional<std::int16_t>) override {}
  void locate(std::int16_t, std::int16_t) override {}
  float clock_seconds() override { return 0.0f; }
  Bytes command_tail() override { return {}; }
  void beep() override {}
  bool password_saved() override { return false; }
  Bytes read_password(BytesView) override { return {}; }
  void des_encrypt(const std::array<std::uint8_t, 8>&, std::span<std::uint8_t>) override {}
  std::uint16_t inflate_open() override { return inflaters_.open(); }
  InflateResult inflate(std::uint16_t stream, std::span<const std::uint8_t> input,
                        std::span<std::uint8_t> output) override {
    return inflaters_.inflate(stream, input, output);
  }
  void inflate_reset(std::uint16_t stream) override { inflaters_.reset(stream); }
  void inflate_close(std::uint16_t stream) override { inflaters_.close(stream); }
  std::uint16_t deflate_open() override { return deflaters_.open(); }
  DeflateResult deflate(std::uint16_t stream, std::span<const std::uint8_t> input,
                        std::span<std::uint8_t> output, bool finish) override {
    return deflaters_.deflate(stream, input, output, finish);
  }
  void deflate_close(std::uint16_t stream) override { deflaters_.close(stream); }
  bool clipboard_present() override { return false; }
  void set_clipboard(BytesView) override {}
  ClipboardChange clipboard_change(std::size_t) override { return {}; }
  void end_program() override {}
  void report_fault(BytesView, std::uint16_t, std::uint16_t) override {}
  void picture_complete() override {}
  void wait_for_input(int, InputWait) override {}

 private:
  std::array<std::uint8_t, 0x10000> data_{};
  std::span<const std::uint8_t> stream_;
  std::size_t served_ = 0;
  host::ZlibStreams inflaters_;
  host::ZlibDeflaters deflaters_;
};

}  // namespace kestrel::bench
