#include "keyboard/key_events.h"

#include "program/program.h"
#include "rfb/client_messages.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

const BytesView alt_esc("\x00\x01", 2);

[[noreturn]] void end_by_alt_esc(Program& p) {
  tcp_close(p, p.session.connection_handle);
  end_program(p.platform);
}

std::size_t entries_in(BytesView queue) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < queue.size(); at += byte_at(queue, at) + 1u)
    ++n;
  return n;
}

void end_if_alt_esc_waits(Program& p) {
  const BytesView queue = p.keyboard.key_queue;
  for (std::size_t at = 0; at < queue.size();) {
    const std::size_t length = byte_at(queue, at);
    if (queue.substr(at + 1, length) == alt_esc) end_by_alt_esc(p);
    at += length + 1;
  }
}

}  // namespace

void capture_keystroke(Program& p) {
  const Bytes key = p.platform.poll_key();
  if (key.empty()) return;
  ++p.keyboard.keystrokes_captured;
  Bytes& queue = p.keyboard.key_queue;
  if (key != alt_esc && entries_in(queue) >= max_queued_keystrokes) {
    p.platform.beep();  // the oldest keep their place; this one is refused
    return;
  }
  queue.push_back(static_cast<char>(key.size()));
  queue += key;
}

std::array<std::uint8_t, 4> key_to_keysym(BytesView entry) {
  const std::uint8_t code = byte_at(entry, 0);
  std::uint8_t hi = 0;
  std::uint8_t lo = 0;
  switch (code) {
    case 0x00:  // cursor, function and Alt keys: not translated
      break;
    case 0x08:  // BackSpace
    case 0x09:  // Tab
    case 0x0D:  // Return
    case 0x1B:  // Escape
      hi = 0xFF;
      lo = code;
      break;
    default:
      lo = code;
      break;
  }
  return {0x00, 0x00, hi, lo};
}

Bytes key_pair(const std::array<std::uint8_t, 4>& key) {
  return key_event_message(true, key) + key_event_message(false, key);
}

void handle_keyboard(Program& p) {
  capture_keystroke(p);
  Bytes& queue = p.keyboard.key_queue;
  std::size_t done = 0;  // the entries before it have been sent
  while (done < queue.size()) {
    const std::size_t length = byte_at(queue, done);
    const BytesView entry = BytesView(queue).substr(done + 1, length);
    if (entry == alt_esc) end_by_alt_esc(p);
    // A key event the driver has no room for waits, with those behind it.
    if (!entry.empty() &&
        !tcp_put(p, p.session.connection_handle, key_pair(key_to_keysym(entry)))) {
      break;
    }
    // From the first key event sent on, a fault skips its step instead of
    // ending the program.
    if (!entry.empty()) p.keyboard.skip_faults = true;
    done += length + 1;
  }
  queue.erase(0, done);
  // Keys held back by a full driver do not hold back the way out.
  end_if_alt_esc_waits(p);
}

void hold_keyboard(Program& p) {
  capture_keystroke(p);
  end_if_alt_esc_waits(p);
}

}  // namespace kestrel
