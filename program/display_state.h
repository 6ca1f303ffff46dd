#pragma once

#include <array>
#include <cstdint>

#include "platform/types.h"
#include "program/inflate_state.h"
#include "program/stale_areas.h"

namespace kestrel {

// How the server's pixel values become colour indexes, chosen once the pixel
// format is fixed (display/pixel_mapping.h builds it).
struct PixelMapping {
  // The colour of each pixel value in a row of pixels (a Raw rectangle's),
  // handed to the screen with the row.
  ColourTable row{};
  // The colour of a solid box given by one pixel value (an RRE box).
  std::array<std::uint8_t, 256> solid{};
};

struct DisplayState {
  // "Raw" or "RRE" after the first rectangle of that encoding; shown on the status line.
  Bytes encoding_name;
  PixelMapping mapping;
  // Whether the update's decoders are looked up by the encoding's whole
  // signed 32-bit number. Off, as the viewer was designed, only its low byte
  // counts; a switch that announces encodings beyond Raw and RRE turns it on.
  bool whole_encoding_numbers = false;
  // Where a copy within the screen would show stale pixels (CopyRect).
  StaleAreas stale;
  InflateState inflating;
  // When the Bell last rang (clock seconds), once it has.
  bool bell_rung = false;
  float bell_rung_at = 0.0f;
};

}  // namespace kestrel
