/*
 * Answers the program from queues and settings the test fills in, and keeps what the program does
 * for the test to read back. Text goes to one transcript, drawing goes to the screen model and a
 * counter, and mode, colour and sound calls leave short texts in events, so their order can be
 * compared. Queues are taken from the front, and an empty line, key or password queue gives empty
 * bytes instead of waiting. Compression is passed on to real streams, with records kept of the
 * handles around it.
 */
#include "tests/fakes/fake_platform.h"

#include <algorithm>
#include <charconv>

namespace kestrel::testing {

FakePlatform::FakePlatform() {
  memory.segment(data_segment_.segment);
  memory.segment(0x0040);  // the BIOS data area, keyboard flags all clear
}

std::vector<std::string> FakePlatform::lines() const {
  std::vector<std::string> out;
  std::string current;
  for (char c : console) {
    if (c == '\n') {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // Only a last line without its line end is added here: "a\n\nb" gives "a", "" and "b", while
  // "a\n" gives just "a".
  if (!current.empty()) out.push_back(current);
  return out;
}

void FakePlatform::print_text(BytesView text) {
  console.append(text);
}

void FakePlatform::print_line(BytesView text) {
  console.append(text);
  console.push_back('\n');
}

void FakePlatform::print_glyphs(BytesView text) {
  console.append(text);
  glyphs.append(text);
}

void FakePlatform::print_number(std::int16_t value) {
  // The sign takes one place and a space follows the digits: 5 gives " 5 " and -5 gives "-5 ". The
  // negation is done in int, so -32768 has a positive counterpart to print.
  console += (value < 0 ? "-" : " ");
  console += std::to_string(value < 0 ? -static_cast<int>(value) : value);
  console += " ";
}

Bytes FakePlatform::read_line(BytesView prompt) {
  console.append(prompt);
  Bytes line;
  if (!input_lines.empty()) {
    line = input_lines.front();
    input_lines.pop_front();
  }
  // The answer is echoed after the prompt, so the transcript reads as if it had been typed; with
  // no answer queued only the line end follows.
  console += line;
  console.push_back('\n');
  return line;
}

std::int16_t FakePlatform::read_integer(BytesView prompt) {
  const Bytes line = read_line(prompt);
  int value = 0;
  // from_chars stops at the first byte that does not fit, so "12x" gives 12; on an empty line, a
  // leading space or plus sign, value stays 0.
  std::from_chars(line.data(), line.data() + line.size(), value);
  return static_cast<std::int16_t>(value);
}

void FakePlatform::clear_screen() {
  events.push_back("clear_screen");
}

void FakePlatform::set_text_mode() {
  graphics_mode = false;
  events.push_back("set_text_mode");
}

void FakePlatform::set_colour(std::int16_t foreground, std::optional<std::int16_t> background) {
  events.push_back("set_colour " + std::to_string(foreground) +
                   (background ? " " + std::to_string(*background) : ""));
}

void FakePlatform::locate(std::int16_t row, std::int16_t column) {
  events.push_back("locate " + std::to_string(row) + " " + std::to_string(column));
}

void FakePlatform::set_graphics_mode() {
  graphics_mode = true;
  screen.clear();
  // Called on the model and not through reset_palette() above, so a mode change leaves one event
  // and not two.
  screen.reset_palette();
  events.push_back("set_graphics_mode");
}

void FakePlatform::reset_palette() {
  screen.reset_palette();
  events.push_back("reset_palette");
}

void FakePlatform::plot_point(std::int16_t column, std::int16_t row, std::int16_t colour) {
  ++plot_calls;
  screen.plot_point(column, row, colour);
}

void FakePlatform::fill_box(std::int16_t column1, std::int16_t row1, std::int16_t column2,
                            std::int16_t row2, std::int16_t colour) {
  // Counts calls, not pixels: a box of any size adds one.
  ++fill_calls;
  screen.fill_box(column1, row1, column2, row2, colour);
}

void FakePlatform::copy_box(std::int16_t column1, std::int16_t row1, std::int16_t column2,
                            std::int16_t row2, std::int16_t to_column, std::int16_t to_row) {
  ++copy_calls;
  screen.copy_box(column1, row1, column2, row2, to_column, to_row);
}

void FakePlatform::set_palette(std::int16_t index, std::int32_t rgb) {
  screen.set_palette(index, rgb);
  events.push_back("set_palette " + std::to_string(index) + " " + std::to_string(rgb));
}

void FakePlatform::set_pointer_shape(const PointerShape& shape) {
  // Colours and mask are copied into vectors, so the entry stays valid after the caller's shape is
  // gone.
  pointer_shapes.push_back({shape.width,
                            shape.height,
                            shape.hotspot_x,
                            shape.hotspot_y,
                            {shape.colours.begin(), shape.colours.end()},
                            {shape.mask.begin(), shape.mask.end()}});
}

// While keystrokes are held, neither on_poll_key nor the other waiting keys are used; those keys
// keep their order for later. Otherwise on_poll_key, when set, replaces the queue altogether.
Bytes FakePlatform::poll_key() {
  if (keystrokes_held) {
    // Only an Alt+Esc comes, from among the keys that wait.
    const auto alt_esc = std::find(keys.begin(), keys.end(), Bytes("\x00\x01", 2));
    if (alt_esc == keys.end()) return {};
    keys.erase(alt_esc);
    // The length is passed because the key starts with a zero byte, where a plain C string would
    // end.
    return Bytes("\x00\x01", 2);
  }
  if (on_poll_key) return on_poll_key();
  if (keys.empty()) return {};
  Bytes key = keys.front();
  keys.pop_front();
  return key;
}

std::optional<KeyRecord> FakePlatform::poll_key_record() {
  // Queued records come first, and the hold on keystrokes does not stop them.
  if (records.empty()) return Platform::poll_key_record();
  KeyRecord record = records.front();
  records.pop_front();
  return record;
}

void FakePlatform::hold_keystrokes(bool hold) {
  keystrokes_held = hold;
  events.push_back(hold ? "hold_keystrokes on" : "hold_keystrokes off");
}

float FakePlatform::clock_seconds() {
  const float now = clock;
  clock += clock_step;
  // A reading of 86399.5 with a step of 0.5 is followed by 0. One subtraction is enough as long as
  // the step is shorter than a day.
  if (clock >= 86400.0f) clock -= 86400.0f;  // the clock starts again at midnight
  return now;
}

void FakePlatform::beep() {
  ++beeps;
  events.push_back("beep");
}

Bytes FakePlatform::read_password(BytesView prompt) {
  events.push_back("read_password");
  // A saved password returns before anything else happens: waiting keys, the console and the
  // passwords queue stay as they were.
  if (saved_password) return *saved_password;
  keys.clear();  // typed before the question: dropped
  console.append(prompt);
  Bytes password;
  if (!passwords.empty()) {
    password = passwords.front();
    passwords.pop_front();
  }
  console.push_back('\n');  // the line ends; the password is never shown
  return password;
}

void FakePlatform::des_encrypt(const std::array<std::uint8_t, 8>& key,
                               std::span<std::uint8_t> blocks) {
  // Recorded first, because the loop below overwrites the blocks in place.
  des_calls.push_back({key, Bytes(reinterpret_cast<const char*>(blocks.data()), blocks.size())});
  // Only whole blocks are changed: of 20 bytes, the first 16 are XORed and the last 4 stay as they
  // are.
  for (std::size_t i = 0; i + 8 <= blocks.size(); i += 8)
    for (std::size_t j = 0; j < 8; ++j)
      blocks[i + j] ^= key[j];
}

std::uint16_t FakePlatform::inflate_open() {
  // A refused open is not listed in inflate_opened.
  if (inflate_open_fails) return 0;
  const std::uint16_t handle = inflaters_.open();
  inflate_opened.push_back(handle);
  return handle;
}

InflateResult FakePlatform::inflate(std::uint16_t stream, std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output) {
  // With a step of 10, an input of 25 bytes and room for 4, the stream sees 10 bytes and room for
  // 4; the caller has to come back with the rest.
  if (inflate_step > 0) {
    input = input.first(std::min(input.size(), inflate_step));
    output = output.first(std::min(output.size(), inflate_step));
  }
  const InflateResult result = inflaters_.inflate(stream, input, output);
  // Only the consumed bytes are kept, so input that is offered again on the next call is not
  // recorded twice.
  inflate_input[stream].append(reinterpret_cast<const char*>(input.data()), result.consumed);
  return result;
}

void FakePlatform::inflate_reset(std::uint16_t stream) {
  // The map starts a new handle at 0, so a handle that was never reset has no entry.
  ++inflate_resets[stream];
  inflaters_.reset(stream);
}

void FakePlatform::inflate_close(std::uint16_t stream) {
  ++inflate_closes[stream];
  inflaters_.close(stream);
}

std::uint16_t FakePlatform::deflate_open() {
  const std::uint16_t handle = deflaters_.open();
  deflate_opened.push_back(handle);
  return handle;
}

DeflateResult FakePlatform::deflate(std::uint16_t stream, std::span<const std::uint8_t> input,
                                    std::span<std::uint8_t> output, bool finish) {
  return deflaters_.deflate(stream, input, output, finish);
}

void FakePlatform::deflate_close(std::uint16_t stream) {
  deflate_closed.push_back(stream);
  deflaters_.close(stream);
}

void FakePlatform::set_clipboard(BytesView utf8) {
  clipboard_sets.emplace_back(utf8);
}

ClipboardChange FakePlatform::clipboard_change(std::size_t limit) {
  ClipboardChange change;
  if (!clipboard || host_copies.empty()) return change;
  change.changed = true;
  change.size = host_copies.front().size();
  // A text over the limit is still reported and used up, but only by its size: with a limit of 10,
  // a copy of 12 bytes gives size 12 and no text.
  if (change.size <= limit) change.text = host_copies.front();
  host_copies.pop_front();
  return change;
}

void FakePlatform::end_program() {
  // Control returns to the caller; nothing here stops the process.
  graphics_mode = false;
  events.push_back("end_program");
}

void FakePlatform::report_fault(BytesView message, std::uint16_t, std::uint16_t) {
  // fault holds the latest message only, while events keeps one entry per report.
  fault = std::string(message);
  graphics_mode = false;
  events.push_back("report_fault " + std::string(message));
}

void FakePlatform::software_interrupt(std::uint8_t vector, const RegisterBlock& in,
                                      RegisterBlock& out) {
  // Logged before the handler runs, so the entry keeps the registers as sent even if in and out
  // are the same block.
  interrupts.emplace_back(vector, in);
  // Copied first, so a handler needs to set only the registers it changes.
  out = in;
  auto it = vectors.find(vector);
  if (it != vectors.end()) it->second(in, out);
}

std::uint8_t FakePlatform::read_far_byte(std::uint16_t segment, std::uint16_t offset) {
  return memory.read(segment, offset);
}

std::span<std::uint8_t> FakePlatform::data_bytes(std::uint16_t offset, std::size_t length) {
  // This is a view and not a copy. The offset and length must lie within the segment, since
  // subspan does not check them.
  return memory.segment(data_segment_.segment).subspan(offset, length);
}

void FakePlatform::wait_for_input(int milliseconds, InputWait) {
  // Returns at once without sleeping or moving the clock, so a test spends no real time waiting.
  ++waits;
  wait_bounds.push_back(milliseconds);
}

}  // namespace kestrel::testing
