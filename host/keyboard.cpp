#include "host/keyboard.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "platform/bios_keyboard_flags.h"

namespace kestrel::host {

namespace {

constexpr auto keyboard_look_interval = std::chrono::milliseconds(1);
// The terminal is read only while fewer keys than this wait decoded, and at
// most this many bytes at a time: a script or a paste that types faster than
// the keys are sent waits in the kernel's pipe, not in memory here.
constexpr std::size_t decoded_keys_read_below = 256;
constexpr std::size_t terminal_read_bytes = 1024;
// With "/EOF", a picture that never comes whole counts as in after this
// long on the graphics screen, so that a script is never held for ever.
constexpr auto picture_limit = std::chrono::seconds(30);

}  // namespace

Keyboard::Keyboard(TerminalInput& input, GraphicsScreen& screen, FarMemory& memory,
                   bool end_with_input, std::function<bool()> data_ended)
    : input_(input),
      screen_(screen),
      memory_(memory),
      end_with_input_(end_with_input),
      data_ended_(std::move(data_ended)) {
  decoder_.give_unmapped_characters(true);
}

bool Keyboard::room_for_terminal_keys() const {
  return keys_.size() < decoded_keys_read_below;
}

bool Keyboard::key_for_program() const {
  if (!held_) return !keys_.empty();
  return std::any_of(keys_.begin(), keys_.end(),
                     [](const Keystroke& k) { return k.bytes == alt_escape(); });
}

bool Keyboard::gather(bool read_terminal, bool pump_window, bool window_ready) {
  if (read_terminal && room_for_terminal_keys()) {
    const std::string bytes = input_.take_available(terminal_read_bytes);
    if (!bytes.empty()) decoder_.feed(bytes, steady_ms());
    if (input_.ended()) decoder_.end_of_input();
  }
  // The precise clock only while the decoder holds bytes it may time.
  if (decoder_.holding()) {
    const std::int64_t now = steady_ms();
    for (Bytes key = decoder_.next(now); !key.empty(); key = decoder_.next(now)) {
      if (key == BytesView("\0\0", 2)) {
        // A character with no PC code: for "/KEYS" alone (poll_key passes it over).
        keys_.push_back({Bytes(), decoder_.flags(), 0, decoder_.unmapped_character()});
      } else {
        keys_.push_back({std::move(key), decoder_.flags()});
      }
    }
  }
  if (pump_window) screen_.pump_window(keys_, window_ready);
  return key_for_program();
}

void Keyboard::write_flags(std::uint8_t flags) {
  if (!flags_byte_) {
    std::uint8_t* segment = memory_.find(bios_keyboard_flags::segment);
    if (!segment) return;  // no memory there: the write is lost, as on a PC
    flags_byte_ = segment + bios_keyboard_flags::offset;
  }
  *flags_byte_ = flags;
}

bool Keyboard::takes_terminal_bytes() const {
  return !input_.at_end() && keys_.size() < decoded_keys_read_below;
}

bool Keyboard::holds_alt_escape() const {
  const Bytes alt_esc = alt_escape();
  return std::any_of(keys_.begin(), keys_.end(),
                     [&](const Keystroke& k) { return k.bytes == alt_esc; });
}

Bytes Keyboard::poll_key() {
  std::optional<Keystroke> key = take_keystroke(false);
  return key ? std::move(key->bytes) : Bytes();
}

std::optional<KeyRecord> Keyboard::poll_key_record() {
  std::optional<Keystroke> key = take_keystroke(true);
  if (!key) return std::nullopt;
  KeyRecord record{std::move(key->bytes), key->scan, 0, key->code_point, key->modifiers};
  if (record.keystroke.size() == 1 && static_cast<std::uint8_t>(record.keystroke[0]) >= 0x20)
    record.cp437 = static_cast<std::uint8_t>(record.keystroke[0]);
  return record;
}

std::optional<Keystroke> Keyboard::take_keystroke(bool wide) {
  // The terminal and the window are looked at once per tick of the coarse
  // clock at most: a long Raw rectangle polls the keyboard before every row,
  // and a system call (or a pump of the window's events) per row would cost
  // more than the drawing, while a key is still seen within a tick.
  const auto now = coarse_now();
  const bool look =
      !keyboard_idle_after_wait_ && now - last_keyboard_look_ >= keyboard_look_interval;
  if (look) last_keyboard_look_ = now;
  gather(look, look);
  keyboard_idle_after_wait_ = false;
  // Between waits the program is drawing what came: the picture waits for
  // the rest of it, unless that takes long.
  screen_.present_if_due(false, now, true);
  if (!wide) {
    while (!keys_.empty() && keys_.front().bytes.empty())
      keys_.pop_front();
  }
  // The BIOS keeps its keyboard flags as they stand; here they stand as
  // they did when the keystroke handed out was typed, so that a Shift let go
  // before the program polled still counts for the key it was held with.
  const std::uint8_t flags = keys_.empty() ? screen_.keyboard_flags() : keys_.front().flags;
  write_flags(flags);
  if (keys_.empty()) {
    if (!idle_at_data_end_ && !end_of_input_ends_now()) return std::nullopt;
    waiting_on_keyboard_only_ = false;
    return Keystroke(alt_escape());
  }
  auto taken = keys_.begin();
  if (held_) {
    // The way out is never held: an Alt+Esc comes ahead of the keys that wait.
    taken = std::find_if(keys_.begin(), keys_.end(),
                         [](const Keystroke& k) { return k.bytes == alt_escape(); });
    if (taken == keys_.end()) {
      // "/EOF": an input whose end is in sight ends a wait on the keyboard
      // alone, as its end does once no key waits; the held keys stay for
      // later, and the end itself still comes only behind them.
      if (!waiting_on_keyboard_only_ || !end_with_input_ || !input_.end_in_sight())
        return std::nullopt;
      waiting_on_keyboard_only_ = false;
      return Keystroke(alt_escape());
    }
    write_flags(taken->flags);
  }
  Keystroke key = std::move(*taken);
  keys_.erase(taken);
  // The program waits on the keyboard alone only where it drops the key that
  // ends the wait: an Esc taken there has not gone on, so it pairs with none.
  if (waiting_on_keyboard_only_ && key.bytes == "\x1b") decoder_.forget_escape();
  waiting_on_keyboard_only_ = false;  // the key ends that wait
  return key;
}

bool Keyboard::end_of_input_ends_now() const {
  // "/EOF": once the input has ended and every key in it has been taken,
  // the end of input is Alt+Esc. Where the program waits on the keyboard
  // alone it drops that key, so there it only ends the wait; elsewhere it is
  // given once the program says that the first complete picture is in.
  if (!end_with_input_ || !input_.ended() || decoder_.deadline()) return false;
  if (waiting_on_keyboard_only_) return true;
  return screen_.active() && graphics_began_at_ &&
         (picture_in_ || coarse_now() - *graphics_began_at_ >= picture_limit);
}

void Keyboard::discard_typed() {
  keys_.clear();
  decoder_ = KeyDecoder();
  decoder_.give_unmapped_characters(true);
  input_.discard_typed();
}

}  // namespace kestrel::host
