// The "/MOUSE" pointer's state: what the mouse driver reported and what the
// server was last told.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct PointerState {
  // "/MOUSE" was given and a mouse driver answered its reset.
  bool enabled = false;
  // The driver has the wheel extension.
  bool wheel = false;
  // And a horizontal wheel, sent as buttons 6 (left) and 7 (right).
  bool horizontal_wheel = false;
  // Where the driver last put the pointer, in screen pixels.
  std::int32_t screen_x = 0;
  std::int32_t screen_y = 0;
  // The RFB button mask as the driver last reported the buttons.
  std::uint8_t mask = 0;
  // The desktop position and mask of the last PointerEvent the server got
  // (at the start, where the pointer was: nothing is sent until it moves).
  std::int32_t told_x = 0;
  std::int32_t told_y = 0;
  std::uint8_t told_mask = 0;
  // PointerEvents made and not yet taken by the driver (a server that has
  // stopped reading), oldest first; told_* above describe the last of them.
  Bytes waiting;
  // The mask of the last PointerEvent the driver took.
  std::uint8_t sent_mask = 0;
  // A panning view: since when (clock seconds) the pointer has been held
  // against an edge of the screen, and whether it is.
  bool at_edge = false;
  float edge_since = 0.0f;
};

}  // namespace kestrel
