#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace kestrel {

// Which pixels of the view the rectangles received since the first update
// request have drawn (display/picture_coverage.h keeps it).
struct PictureCoverage {
  bool watching = false;
  bool complete = false;
  // The view when the first request went out, in desktop coordinates.
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint64_t> drawn;  // one bit a pixel, row by row
  std::uint64_t drawn_count = 0;
};

struct DisplayState {
  // "Raw" or "RRE" after the first rectangle of that encoding; shown on the status line.
  Bytes encoding_name;
  PictureCoverage coverage;
};

}  // namespace kestrel
