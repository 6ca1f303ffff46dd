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

using PixelRule = std::uint8_t (*)(int column, int row);

// One update of one Raw rectangle at 0, 0 of width x height, filled with the
// picture (or the rule's pixels).
Stream raw_update(int width, int height, PixelRule rule = picture_value);

// The pixel value at (column, row) of a desktop as people use one: a flat
// background, windows with title bars and lines of two-colour text, and a
// small 16-colour picture; the kind of screen ZRLE and Zlib are made for.
std::uint8_t desktop_value(int column, int row);

// One update of one rectangle at 0, 0 of width x height of the rule's pixels,
// its data deflated with zlib as a server does (one fresh stream, flushed at
// the rectangle's end): Zlib, the pixels themselves; ZRLE, tiles of 64 x 64,
// each in the shortest of its subencodings.
Stream zlib_update(int width, int height, PixelRule rule);
Stream zrle_update(int width, int height, PixelRule rule);

// One update of one RRE rectangle at 0, 0 of width x height in background
// colour 1, followed by `count` subrectangles of side x side spread over the
// screen in a fixed pseudo-random order, colours 0-15.
Stream rre_update(int width, int height, std::uint32_t count, int side);

}  // namespace kestrel::bench
