#pragma once

#include "platform/types.h"

namespace kestrel {

struct DisplayState {
  // "Raw" or "RRE" after the first rectangle of that encoding; shown on the status line.
  Bytes encoding_name;
  // When the Bell last rang (clock seconds), once it has.
  bool bell_rung = false;
  float bell_rung_at = 0.0f;
};

}  // namespace kestrel
