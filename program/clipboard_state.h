// "/CLIP": the host's clipboard shared with the server, both ways.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace kestrel {

// The longest text taken or given, in bytes as it travels; a longer one is
// read through and dropped, never held.
inline constexpr std::size_t clipboard_limit = std::size_t{1} << 20;

struct ClipboardState {
  // The switch is on and the host has a clipboard: the extended clipboard's
  // pseudo-encoding went out in SetEncodings, so a cut text whose length,
  // read as signed, is negative is the extended form.
  bool on = false;
  // The server sent its capabilities: the extended form is in use.
  bool server_caps = false;
  std::uint32_t server_flags = 0;       // the formats and actions it handles
  std::uint32_t server_text_limit = 0;  // the longest text it takes; 0 when it gave none
  // What the host's clipboard holds as far as the viewer knows (UTF-8, LF):
  // the latest text copied on the host or given to it from the server. A
  // host copy of the same text is no change, so nothing echoes back.
  Bytes text;
  bool has_text = false;
};

}  // namespace kestrel
