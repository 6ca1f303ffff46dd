// The session's module state: what the start-up asked for, the connection,
// the receive buffer and what the handshake fixed.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "program/idle_pacing.h"
#include "program/receive_buffer.h"

namespace kestrel {

// Where the connection stands; it only ever moves forward.
enum class ProtocolState {
  version,      // awaiting the server's ProtocolVersion
  security,     // awaiting the security type
  server_init,  // awaiting ServerInit
  running,
};

struct SessionState {
  Bytes server_host;
  std::int16_t server_port = 0;
  std::int16_t display_number = 0;
  std::uint16_t connection_handle = 0;
  // Set once the driver has reported the connection open (or closed by the
  // peer, which it also was); an end before that is a start that failed.
  bool connection_established = false;
  ProtocolState protocol_state = ProtocolState::version;
  ReceiveBuffer receive_buffer;
  IdlePacing idle_pacing;  // the bound of the main loop's idle waits
  // VNC authentication: the response is sent and its result awaited.
  bool awaiting_security_result = false;

  // Fixed by ServerInit. Sizes are unsigned 16-bit on the wire.
  std::int32_t framebuffer_width = 0;
  std::int32_t framebuffer_height = 0;
  Bytes desktop_name;
  std::int16_t status_line_height = 0;
  std::int16_t viewport_width = 0;
  std::int16_t viewport_height = 0;
  // A view that pans over a desktop larger than the screen ("/MOUSE" or
  // "/KEYS"): the desktop position shown at the picture's top-left corner.
  // Without panning it stays 0,0 and rectangles are drawn where they lie.
  bool panning = false;
  std::int32_t view_x = 0;
  std::int32_t view_y = 0;
  float raw_pixel_divisor = 0.0f;
  // "/COLOR": the server was asked for true-colour pixels, which are shown
  // as the nearest palette colour instead of as the pixel value itself.
  bool true_colour = false;
  // "/ENCODINGS": one incremental request outstanding at a time, the next
  // once an update has ended, as other viewers ask, instead of one on every
  // pass of the main loop.
  bool one_request_at_a_time = false;
  // An update has ended since the latest incremental request went out.
  bool request_due = false;
  // Bytes came after ServerInit, past the pixel format: a close after that
  // is no refusal of the format.
  bool heard_after_pixel_format = false;

  // When the time a snapshot may take began (clock_seconds), under "/SNAPSHOT".
  float picture_clock_start = 0.0f;

  // Bytes of a desktop name longer than the buffer holds, still to be consumed
  // before any message of the running state is read.
  std::uint64_t name_bytes_to_skip = 0;
};

}  // namespace kestrel
