// Raw rectangles: one byte per pixel, drawn point by point, row by row, with
// a top-up and a keyboard turn before every row.
#pragma once

#include <array>
#include <cstdint>

namespace kestrel {

struct Program;
struct RectangleHeader;

// The colour index of a Raw pixel value: the value divided by 17, rounded
// (no value falls halfway, 17 being odd). One table for all 256 values.
std::uint8_t raw_pixel_colour(std::uint8_t value);

// Expects the rectangle's pixels next in the stream (its header already
// consumed); consumes exactly width x height bytes as they arrive. The keyboard
// has its turn before every row, so Alt+Esc may end the program here.
void draw_raw_rectangle(Program& p, const RectangleHeader& header);

}  // namespace kestrel
