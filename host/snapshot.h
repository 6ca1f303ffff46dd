// The screen as a PNG file: 640 x 480, 8 bits per component.
#pragma once

#include <cstdint>
#include <string>

#include "platform/screen_model.h"

namespace kestrel::host {

// A 6-bit VGA component as 8 bits, 0 -> 0 and 63 -> 255, rounded to nearest.
constexpr std::uint8_t scale_component(std::uint8_t six_bit) {
  return static_cast<std::uint8_t>((six_bit * 255 + 31) / 63);
}

// Writes the screen through its palette. A new path or a regular file (also
// through a symbolic link, which stays) gets a file written beside it that
// then takes its place; a FIFO or a device is written through as it is.
// Whatever fails, nothing the path named is removed or cut short. Empty on
// success, else why not, as a few words.
std::string write_snapshot(const std::string& path, const ScreenModel& screen);

}  // namespace kestrel::host
