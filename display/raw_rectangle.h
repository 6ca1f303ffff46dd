// Raw rectangles: one byte per pixel, row by row, with the user's turn before
// every row.
#pragma once

#include <cstdint>

namespace kestrel {

struct RectangleHeader;
class ServerStream;
class Surface;

// The colour index of a Raw pixel value in the palette format: the value
// divided by 17, rounded (no value falls halfway, 17 being odd).
std::uint8_t raw_pixel_colour(std::uint8_t value);

// Expects the rectangle's pixels next in the stream (its header already
// consumed); consumes exactly width x height bytes as they arrive. The row
// turn before every row may end the program (Alt+Esc).
void decode_raw(const RectangleHeader& header, ServerStream& in, Surface& out);

}  // namespace kestrel
