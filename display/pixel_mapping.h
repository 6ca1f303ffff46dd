// The pixel mappings: how the pixel values of the format the viewer asked for
// become the screen's colour indexes.
#pragma once

#include <cstdint>

#include "program/display_state.h"

namespace kestrel {

struct Program;

// The palette format: a pixel of a row is its value divided by the divisor,
// rounded; a solid box is given the value itself as its colour (the screen
// draws 16-255 as 15). A divisor below 1 leaves row values as they are.
PixelMapping palette_mapping(float raw_divisor);
// "/COLOR", 8-bit true colour: rows and boxes alike show each value as the
// nearest of the 16 default colours.
PixelMapping true_colour_mapping();

// Chooses the mapping for the pixel format the session asked for, from the
// session's divisor; done once the divisor is fixed, before anything is drawn.
void choose_pixel_mapping(Program& p);

}  // namespace kestrel
