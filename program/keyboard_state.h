#pragma once

#include <deque>

#include "platform/key_record.h"
#include "platform/types.h"
#include "program/pointer_state.h"

namespace kestrel {

struct KeyboardState {
  // Entries of one length byte (1 or 2) and that many keystroke bytes.
  Bytes key_queue;
  // "/KEYS": keystrokes go out as the keys of an X keyboard, modifiers and all.
  bool whole_keyboard = false;
  // "/VIEW": no key event goes to the server; Alt+Esc, panning and the fault
  // switch of the first key work as ever.
  bool view_only = false;
  // With "/KEYS", the BIOS keyboard flags as they stood when each entry of
  // key_queue was captured, one byte per entry.
  Bytes key_flags;
  // With "/KEYS", what the platform knew of each entry's key, one per entry.
  std::deque<KeyRecord> key_records;
  // "/KEYS" with "/ENCODINGS": the server has acknowledged QEMU's extended
  // key event, and keys with a scan code go out with it.
  bool qemu_keys = false;
  // Off until the first key event is built; from then on a fault skips its step.
  bool skip_faults = false;
  // How many keystrokes have been captured so far; the main loop's pacing
  // uses it to tell a pass that had a key from one that had nothing to do.
  unsigned long keystrokes_captured = 0;
  // The platform holds further keystrokes at the keyboard: the queue was
  // full before the handshake was through.
  bool keystrokes_held = false;
  // "/MOUSE": the pointer, read from the mouse driver beside the keyboard.
  PointerState pointer;
};

}  // namespace kestrel
