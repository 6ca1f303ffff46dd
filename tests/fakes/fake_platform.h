// A platform for tests: records what the program does and answers from a
// script. Console output is kept as one byte transcript; the screen is a
// ScreenModel; software interrupts go to handlers the test installs per vector
// (a vector without one returns the registers unchanged, like an empty one).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/zlib_deflaters.h"
#include "host/zlib_streams.h"
#include "platform/far_memory.h"
#include "platform/platform.h"
#include "platform/screen_model.h"

namespace kestrel::testing {

class FakePlatform : public Platform {
 public:
  using InterruptHandler = std::function<void(const RegisterBlock& in, RegisterBlock& out)>;

  FakePlatform();

  // --- What the test scripts ---
  std::deque<Bytes> input_lines;  // answers to read_line / read_integer, in order
  std::deque<Bytes> keys;         // keystrokes poll_key hands out, one per call
  // When set, poll_key asks it instead of taking from keys (empty: no key);
  // not while keystrokes are held.
  std::function<Bytes()> on_poll_key;
  // Wide keystroke records poll_key_record hands out before it asks poll_key.
  std::deque<KeyRecord> records;
  Bytes tail;  // command_tail, already in its upper-cased form
  // clock_seconds: each reading returns clock and then adds clock_step.
  float clock = 36000.0f;
  float clock_step = 0.5f;
  std::map<std::uint8_t, InterruptHandler> vectors;
  // A password saved before the start: read_password hands it over unasked.
  std::optional<Bytes> saved_password;
  std::deque<Bytes> passwords;  // answers to read_password's prompt, in order
  // Inflating is zlib's own (the host's streams). inflate_open gives 0 while
  // inflate_open_fails is set; a step above 0 lets each inflate call take at
  // most that many input bytes and give at most that many output bytes, to
  // show a decoder that expects its bytes in one piece.
  bool inflate_open_fails = false;
  std::size_t inflate_step = 0;
  // The host's clipboard: whether there is one, and the texts copied on the
  // host that clipboard_change hands out, one per call, in order.
  bool clipboard = false;
  std::deque<Bytes> host_copies;
  // Whether the screen has a pointer whose shape the program may set (a window's).
  bool shapes_pointer = false;

  // --- What the test reads back ---
  Bytes console;                    // every byte written, "\n" where a line ended
  Bytes glyphs;                     // the bytes of it written through print_glyphs
  std::vector<std::string> events;  // calls other than drawing, in order, as short texts
  ScreenModel screen;
  bool graphics_mode = false;
  int beeps = 0;
  std::vector<Bytes> advice;  // every line of advice, in order
  int plot_calls = 0;
  int fill_calls = 0;
  int copy_calls = 0;
  bool keystrokes_held = false;  // as hold_keystrokes set it last
  int pictures_complete = 0;     // picture_complete calls
  int waits = 0;                 // wait_for_input calls
  std::vector<int> wait_bounds;  // the milliseconds each wait_for_input was given
  std::vector<std::pair<std::uint8_t, RegisterBlock>> interrupts;  // every call, as sent
  std::optional<std::string> fault;                                // the message of a fault report
  // Every des_encrypt call: the key and the blocks as given. The fake's
  // cipher is not DES: it XORs each block with the key, which is enough to
  // show on the wire which bytes went through it (the host's DES is tested
  // on its own).
  struct DesCall {
    std::array<std::uint8_t, 8> key;
    Bytes blocks;
  };
  std::vector<DesCall> des_calls;
  FarMemory memory;
  // Inflating: the handles opened, in order, and per handle every input byte
  // it took (in the order taken) and how often it was reset or closed.
  std::vector<std::uint16_t> inflate_opened;
  std::map<std::uint16_t, Bytes> inflate_input;
  std::map<std::uint16_t, int> inflate_resets;
  std::map<std::uint16_t, int> inflate_closes;
  // Deflating is zlib's own as well: the handles opened and those closed.
  std::vector<std::uint16_t> deflate_opened;
  std::vector<std::uint16_t> deflate_closed;
  // Every text set_clipboard was given, in order.
  std::vector<Bytes> clipboard_sets;
  // Every pointer shape set, copied, in order.
  struct Shape {
    std::uint16_t width, height, hotspot_x, hotspot_y;
    std::vector<std::uint8_t> colours, mask;
  };
  std::vector<Shape> pointer_shapes;

  // Console lines: the transcript split at line ends (the last, unfinished one included).
  std::vector<std::string> lines() const;

  // --- Platform ---
  void print_text(BytesView text) override;
  void print_line(BytesView text) override;
  void print_glyphs(BytesView text) override;
  void print_number(std::int16_t value) override;
  Bytes read_line(BytesView prompt) override;
  std::int16_t read_integer(BytesView prompt) override;
  void clear_screen() override;
  void set_text_mode() override;
  void set_colour(std::int16_t foreground, std::optional<std::int16_t> background) override;
  void locate(std::int16_t row, std::int16_t column) override;
  void set_graphics_mode() override;
  void reset_palette() override;
  void plot_point(std::int16_t column, std::int16_t row, std::int16_t colour) override;
  void fill_box(std::int16_t column1, std::int16_t row1, std::int16_t column2, std::int16_t row2,
                std::int16_t colour) override;
  void copy_box(std::int16_t column1, std::int16_t row1, std::int16_t column2, std::int16_t row2,
                std::int16_t to_column, std::int16_t to_row) override;
  void set_palette(std::int16_t index, std::int32_t rgb) override;
  bool can_shape_pointer() override { return shapes_pointer; }
  void set_pointer_shape(const PointerShape& shape) override;
  Bytes poll_key() override;
  std::optional<KeyRecord> poll_key_record() override;
  void hold_keystrokes(bool hold) override;
  float clock_seconds() override;
  Bytes command_tail() override { return tail; }
  void beep() override;
  void advise(BytesView line) override { advice.emplace_back(line); }
  bool password_saved() override { return saved_password.has_value(); }
  Bytes read_password(BytesView prompt) override;
  void des_encrypt(const std::array<std::uint8_t, 8>& key, std::span<std::uint8_t> blocks) override;
  std::uint16_t inflate_open() override;
  InflateResult inflate(std::uint16_t stream, std::span<const std::uint8_t> input,
                        std::span<std::uint8_t> output) override;
  void inflate_reset(std::uint16_t stream) override;
  void inflate_close(std::uint16_t stream) override;
  std::uint16_t deflate_open() override;
  DeflateResult deflate(std::uint16_t stream, std::span<const std::uint8_t> input,
                        std::span<std::uint8_t> output, bool finish) override;
  void deflate_close(std::uint16_t stream) override;
  bool clipboard_present() override { return clipboard; }
  void set_clipboard(BytesView utf8) override;
  ClipboardChange clipboard_change(std::size_t limit) override;
  void end_program() override;
  void report_fault(BytesView message, std::uint16_t segment, std::uint16_t offset) override;
  void software_interrupt(std::uint8_t vector, const RegisterBlock& in,
                          RegisterBlock& out) override;
  std::uint8_t read_far_byte(std::uint16_t segment, std::uint16_t offset) override;
  DataSegment data_segment() override { return data_segment_; }
  std::span<std::uint8_t> data_bytes(std::uint16_t offset, std::size_t length) override;
  void picture_complete() override { ++pictures_complete; }
  void wait_for_input(int milliseconds, InputWait what) override;

 private:
  DataSegment data_segment_{0x1234, 0x0100, 0x1200};
  host::ZlibStreams inflaters_;
  host::ZlibDeflaters deflaters_;
};

}  // namespace kestrel::testing
