// The pixel mappings: how the pixel values of the format the viewer asked for
// become the screen's colour indexes.
#pragma once

#include <array>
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

// Any other format a played recording holds: true colour of 8, 16 or 32 bits
// a pixel, each pixel the nearest of the 16 default colours (8 bits through
// the tables, wider ones through wide_colour); or an 8-bit colour map, each
// pixel the nearest default colour to its entry of the map.
PixelMapping format_mapping(const PixelFormatFields& format,
                            const std::array<std::array<std::uint8_t, 3>, 256>& colour_map);
// The colour index of one pixel of a wide mapping, its bytes in the
// format's order.
std::uint8_t wide_colour(const PixelMapping& m, const std::uint8_t* pixel);
// The colour index of one ZRLE CPIXEL of a wide mapping (cpixel_bytes bytes,
// in the format's order): the colour of the pixel it stands for.
std::uint8_t cpixel_colour(const PixelMapping& m, const std::uint8_t* cpixel);

// Chooses the mapping for the pixel format the session asked for, from the
// session's divisor (or, playing a recording of another format, for that
// format); done once the divisor is fixed, before anything is drawn.
void choose_pixel_mapping(Program& p);

}  // namespace kestrel
