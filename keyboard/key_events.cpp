/*
 * Collects keystrokes in a queue and turns them into RFB key events. Each queue entry is a length
 * byte followed by the key's bytes, so Alt+Esc is stored as 02 00 01. handle_keyboard drains the
 * queue into press and release pairs, while hold_keyboard leaves the entries for later and acts
 * only on Alt+Esc.
 */
#include "keyboard/key_events.h"

#include "program/program.h"
#include "rfb/client_messages.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

const BytesView alt_esc("\x00\x01", 2);

[[noreturn]] void end_by_alt_esc(Program& p) {
  // Closed first, because end_program throws and nothing after it runs.
  tcp_close(p, p.session.connection_handle);
  end_program(p.platform);
}

}  // namespace

void capture_keystroke(Program& p) {
  const Bytes key = p.platform.poll_key();
  if (key.empty()) return;
  p.keyboard.key_queue.push_back(static_cast<char>(key.size()));
  p.keyboard.key_queue += key;
  ++p.keyboard.keystrokes_captured;
}

// Looks at the first byte only and returns the keysym high byte first: 0x41 gives 00 00 00 41,
// Return gives 00 00 FF 0D, and a leading zero gives all zeros.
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
  while (!queue.empty()) {
    const std::size_t length = byte_at(queue, 0);
    const BytesView entry = BytesView(queue).substr(1, length);
    if (entry == alt_esc) end_by_alt_esc(p);
    if (!entry.empty()) {
      // From the first key event built on, a fault skips its step instead of
      // ending the program.
      p.keyboard.skip_faults = true;
      tcp_put(p, p.session.connection_handle, key_pair(key_to_keysym(entry)));
    }
    // Erased last, since entry is a view into these bytes.
    queue.erase(0, length + 1);
  }
}

void hold_keyboard(Program& p) {
  capture_keystroke(p);
  // Taken after the capture, whose append can move the queue's storage.
  const BytesView queue = p.keyboard.key_queue;
  for (std::size_t at = 0; at < queue.size();) {
    const std::size_t length = byte_at(queue, at);
    if (queue.substr(at + 1, length) == alt_esc) end_by_alt_esc(p);
    at += length + 1;
  }
}

}  // namespace kestrel
