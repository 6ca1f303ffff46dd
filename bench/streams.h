// Server byte streams for the benchmarks: one FramebufferUpdate each, built
// field by field as a server would send it.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrel::bench {

using Stream = std::vector<std::uint8_t>;

// The pixel value at (column, row) of the benchmarks' picture: a smooth
// gradient with some grain, so that neighbouring pixels differ as in a photograph.
std::uint8_t picture_value(int column, int row);

// One update of one Raw rectangle at 0, 0 of width x height, filled with the picture.
Stream raw_update(int width, int height);

// One update of one RRE rectangle at 0, 0 of width x height in background
// colour 1, followed by `count` subrectangles of side x side spread over the
// screen in a fixed pseudo-random order, colours 0-15.
Stream rre_update(int width, int height, std::uint32_t count, int side);

}  // namespace kestrel::bench
