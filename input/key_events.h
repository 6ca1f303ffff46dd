// The keyboard: keystrokes polled without waiting, queued as entries of one
// length byte and the keystroke's bytes, and sent as KeyEvent press-and-release
// pairs (with "/KEYS", as the presses and releases of key_translation.h).
// Alt+Esc is not sent: it closes the connection and ends the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct Program;

// Keystrokes that may wait in key_queue at once. A driver with no room for a
// key event (a server that has stopped reading) keeps them waiting; one more
// is refused with the Bell, so that none is ever lost unheard.
inline constexpr std::size_t max_queued_keystrokes = 128;

// Polls one keystroke and, when there is one, appends its entry to key_queue
// (refused with the Bell when max_queued_keystrokes wait; Alt+Esc never is).
void capture_keystroke(Program& p);
// Captures one keystroke, then sends the queued ones in order until the driver
// has no room for the next, which waits with those behind it; the first key
// sent turns skip_faults on. Alt+Esc anywhere in the queue ends the program.
void handle_keyboard(Program& p);
// While the handshake is under way: captures one keystroke and sends nothing,
// so keys wait in order for handle_keyboard; an Alt+Esc anywhere in the queue
// still closes the connection and ends the program at once. Once
// max_queued_keystrokes wait, further keys are held at the keyboard (never
// refused) until handle_keyboard has room for them again.
void hold_keyboard(Program& p);
// As hold_keyboard, for every keystroke typed so far rather than one: keys
// typed ahead of a wait that drops the key ending it are not that key.
void hold_typed_ahead(Program& p);
// The 4-byte keysym (most significant first) of a non-empty keystroke entry.
std::array<std::uint8_t, 4> key_to_keysym(BytesView entry);
// The press KeyEvent followed by the release KeyEvent, 16 bytes.
Bytes key_pair(const std::array<std::uint8_t, 4>& key);

}  // namespace kestrel
