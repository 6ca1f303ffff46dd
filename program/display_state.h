#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/types.h"
#include "program/inflate_state.h"
#include "program/stale_areas.h"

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

// A pixel format as a ServerInit or SetPixelFormat holds it.
struct PixelFormatFields {
  std::uint8_t bits_per_pixel = 8;
  bool big_endian = false;
  bool true_colour = true;
  std::uint16_t red_max = 0, green_max = 0, blue_max = 0;
  std::uint8_t red_shift = 0, green_shift = 0, blue_shift = 0;
  std::uint8_t depth = 8;  // the bits of a pixel that hold its colour
};

// How the server's pixel values become colour indexes, chosen once the pixel
// format is fixed (display/pixel_mapping.h builds it).
struct PixelMapping {
  // The colour of each pixel value in a row of pixels (a Raw rectangle's),
  // handed to the screen with the row.
  ColourTable row{};
  // The colour of a solid box given by one pixel value (an RRE box).
  std::array<std::uint8_t, 256> solid{};
  // Pixels of 2 or 4 bytes (a played recording's true colour), each shown as
  // the nearest of the 16 default colours; 0 for the byte-wide formats,
  // which the tables above map.
  std::uint8_t wide_bytes = 0;
  PixelFormatFields wide_format;
  // A wide pixel as ZRLE sends it (its CPIXEL): wide_bytes, or 3 for a
  // 32-bit pixel whose colours all lie in three of its bytes, the other one
  // left out; cpixel_high when those are its most significant three.
  std::uint8_t cpixel_bytes = 0;
  bool cpixel_high = false;
};

struct DisplayState {
  // "Raw" or "RRE" after the first rectangle of that encoding; shown on the status line.
  Bytes encoding_name;
  PictureCoverage coverage;
  PixelMapping mapping;
  // "/PLAY": the format of the recording's ServerInit, when the mapping is
  // to follow it rather than the format this viewer asks for.
  bool follows_played_format = false;
  PixelFormatFields played_format;
  // A played colour-map format: the map's entries as the recording set them,
  // 8 bits a channel; a pixel shows as the nearest default colour to its entry.
  std::array<std::array<std::uint8_t, 3>, 256> played_colour_map{};
  // Whether the update's decoders are looked up by the encoding's whole
  // signed 32-bit number. Off, as the viewer was designed, only its low byte
  // counts; a switch that announces encodings beyond Raw and RRE turns it on.
  bool whole_encoding_numbers = false;
  // "/RESIZE": the server is asked once, after it has first told its screen
  // layout, to make its desktop the size of the picture; asked_desktop_size
  // once it has been.
  bool fit_desktop = false;
  bool asked_desktop_size = false;
  // Where a copy within the screen would show stale pixels (CopyRect).
  StaleAreas stale;
  InflateState inflating;
  // When the Bell last rang (clock seconds), once it has.
  bool bell_rung = false;
  float bell_rung_at = 0.0f;
};

}  // namespace kestrel
