#include "input/key_events.h"

#include "input/key_translation.h"
#include "input/panning.h"
#include "platform/bios_keyboard_flags.h"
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

bool queue_full(const Program& p) {
  return entries_in(p.keyboard.key_queue) >= max_queued_keystrokes;
}

// Before the handshake is through, keys beyond a full queue wait at the
// keyboard (in the terminal, in the pipe) rather than be refused: a script
// that types ahead loses none of them. Set and cleared as the queue fills
// and drains, so that the platform is told only of a change.
void hold_while_full(Program& p) {
  const bool full = queue_full(p);
  if (full == p.keyboard.keystrokes_held) return;
  p.keyboard.keystrokes_held = full;
  p.platform.hold_keystrokes(full);
}

void end_if_alt_esc_waits(Program& p) {
  const BytesView queue = p.keyboard.key_queue;
  for (std::size_t at = 0; at < queue.size();) {
    const std::size_t length = byte_at(queue, at);
    if (queue.substr(at + 1, length) == alt_esc) end_by_alt_esc(p);
    at += length + 1;
  }
}

// The entry of a key the PC has no code for (a record's alone): no PC key
// gives scan code 0, so the keystroke's own translation sends nothing.
const BytesView no_pc_code("\x00\x00", 2);

void drop_front_record(KeyboardState& k) {
  if (!k.key_flags.empty()) k.key_flags.erase(0, 1);
  if (!k.key_records.empty()) k.key_records.pop_front();
}

}  // namespace

void capture_keystroke(Program& p) {
  std::optional<KeyRecord> record;
  Bytes key;
  if (p.keyboard.whole_keyboard) {
    record = p.platform.poll_key_record();
    if (!record) return;
    key = record->keystroke.empty() ? Bytes(no_pc_code) : record->keystroke;
  } else {
    key = p.platform.poll_key();
    if (key.empty()) return;
  }
  ++p.keyboard.keystrokes_captured;
  Bytes& queue = p.keyboard.key_queue;
  if (key != alt_esc && entries_in(queue) >= max_queued_keystrokes) {
    p.platform.beep();  // the oldest keep their place; this one is refused
    return;
  }
  queue.push_back(static_cast<char>(key.size()));
  queue += key;
  if (p.keyboard.whole_keyboard) {
    p.keyboard.key_flags.push_back(static_cast<char>(
        p.platform.read_far_byte(bios_keyboard_flags::segment, bios_keyboard_flags::offset)));
    p.keyboard.key_records.push_back(std::move(*record));
  }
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

namespace {

// Sends one keystroke: its press-and-release pair, or with "/KEYS" its keys
// as an X keyboard presses them, modifiers around (nothing for a key X lacks).
// False when the driver had no room for its key events: nothing went, and
// the keystroke keeps its place (and its flags).
bool send_keystroke(Program& p, BytesView entry) {
  KeyboardState& k = p.keyboard;
  if (!k.whole_keyboard) {
    if (k.view_only) return true;
    return tcp_put(p, p.session.connection_handle, key_pair(key_to_keysym(entry)));
  }
  const std::uint8_t flags = k.key_flags.empty() ? 0 : byte_at(k.key_flags, 0);
  switch (pan_by_key(p, entry, flags)) {
    case PanKey::not_a_pan:
      if (!k.view_only) break;
      drop_front_record(k);
      return true;
    case PanKey::refused:  // the view has not moved: the key waits its turn again
      return false;
    case PanKey::done:
      drop_front_record(k);
      return true;
  }
  const std::vector<KeyAction> actions = k.key_records.empty()
                                             ? translate_keystroke(entry, flags)
                                             : translate_key_record(k.key_records.front(), flags);
  Bytes message;
  if (k.qemu_keys && !k.key_records.empty()) {
    // As scan codes, which a QEMU guest reads whatever its keyboard layout.
    const std::vector<std::uint32_t> codes = xt_keycodes(k.key_records.front(), actions);
    for (std::size_t i = 0; i < codes.size(); ++i)
      message += qemu_key_event_message(actions[i].down, actions[i].keysym, codes[i]);
  }
  for (const KeyAction& action : message.empty() ? actions : std::vector<KeyAction>{}) {
    const std::uint32_t v = action.keysym;
    message += key_event_message(
        action.down, {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                      static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  }
  if (!message.empty() && !tcp_put(p, p.session.connection_handle, message)) return false;
  drop_front_record(k);
  return true;
}

}  // namespace

void handle_keyboard(Program& p) {
  capture_keystroke(p);
  Bytes& queue = p.keyboard.key_queue;
  std::size_t done = 0;  // the entries before it have been sent
  while (done < queue.size()) {
    const std::size_t length = byte_at(queue, done);
    const BytesView entry = BytesView(queue).substr(done + 1, length);
    if (entry == alt_esc) end_by_alt_esc(p);
    if (!entry.empty()) {
      // From the first key event built on, a fault skips its step instead of
      // ending the program; a keystroke the driver has no room for was not
      // sent, and waits with those behind it.
      const bool skipping = p.keyboard.skip_faults;
      p.keyboard.skip_faults = true;
      if (!send_keystroke(p, entry)) {
        p.keyboard.skip_faults = skipping;
        break;
      }
    }
    done += length + 1;
  }
  queue.erase(0, done);
  if (p.keyboard.keystrokes_held) hold_while_full(p);
  // Keys held back by a full driver do not hold back the way out.
  end_if_alt_esc_waits(p);
}

void hold_keyboard(Program& p) {
  capture_keystroke(p);
  hold_while_full(p);
  end_if_alt_esc_waits(p);
}

void hold_typed_ahead(Program& p) {
  while (!queue_full(p)) {
    const unsigned long before = p.keyboard.keystrokes_captured;
    capture_keystroke(p);
    if (p.keyboard.keystrokes_captured == before) break;
  }
  hold_while_full(p);
  end_if_alt_esc_waits(p);
}

}  // namespace kestrel
