// The running state: one server message from the front of receive_buffer per
// call, handled completely before it returns.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct Program;

// One rectangle's header as the wire gives it; 16-bit fields are unsigned.
struct RectangleHeader {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t encoding_value = 0;  // the whole 32-bit field, for the error line
  std::uint8_t encoding = 0;        // its low byte: the one that selects the drawing
};

// Expects a server message's first byte at the front of receive_buffer (or,
// first, the rest of a desktop name too long to hold, which it consumes as far
// as it has arrived). Hands the message to its handler, which waits for its
// bytes and consumes exactly the message. An unknown type ends the program.
void handle_server_message(Program& p);
// FramebufferUpdate: every rectangle drawn as it arrives. An encoding never
// asked for ends the program.
void handle_framebuffer_update(Program& p);
// ServerCutText: consumed as it arrives and ignored, unless the clipboard is
// on (display/server_cut_text.h).
void handle_server_cut_text(Program& p);

// A message whose length cannot be known (an unknown type, or a rectangle of
// an encoding never asked for): close, text mode, one line, exit code 1.
[[noreturn]] void end_on_unknown(Program& p, BytesView line);

}  // namespace kestrel
