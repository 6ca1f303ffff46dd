#pragma once

#include "platform/types.h"

namespace kestrel {

struct DisplayState {
  // "Raw" or "RRE" after the first rectangle of that encoding; shown on the status line.
  Bytes encoding_name;
};

}  // namespace kestrel
