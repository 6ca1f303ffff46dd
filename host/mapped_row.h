// A row of pixel values stored into screen memory through their colours:
// what the host's screen does for plot_mapped_points, and the benchmark
// platform with it, in one pass from the bytes the program hands over to
// the screen row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace kestrel::host {

// target[i] = table[pixels[i]] for i < count, 16-255 stored as 15 as the
// screen draws them. With AVX-512 VBMI the whole table sits in four
// registers and 64 pixels are looked up at once; elsewhere the table's
// arithmetic, when it has one, or the table a pixel at a time.
void store_mapped_row(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count,
                      const ColourTable& table);

// Each way apart, for the tests: the one without wide registers, and the
// table in registers, which only a machine that has them may run.
void store_mapped_row_portable(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count,
                               const ColourTable& table);
bool wide_lookup_available();
void store_mapped_row_wide(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count,
                           const ColourTable& table);

}  // namespace kestrel::host
