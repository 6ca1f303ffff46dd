// ZRLE data built from pixels, for the tests and benchmarks: each tile in one
// chosen subencoding, or in the shortest one as a server would choose it.
// Pixels are one byte each (8 bits per pixel), in rows. Before deflating.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace kestrel::testing::zrle {

using Pixels = std::vector<std::uint8_t>;

enum class Kind { raw, solid, packed, plain_runs, palette_runs, shortest };

namespace detail {

inline void put(Bytes& out, std::uint8_t b) {
  out.push_back(static_cast<char>(b));
}

// The distinct values in the order they first appear.
inline Pixels palette_of(const Pixels& px) {
  Pixels palette;
  for (const std::uint8_t v : px)
    if (std::find(palette.begin(), palette.end(), v) == palette.end()) palette.push_back(v);
  return palette;
}

inline std::uint8_t index_in(const Pixels& palette, std::uint8_t v) {
  return static_cast<std::uint8_t>(std::find(palette.begin(), palette.end(), v) - palette.begin());
}

// A run's length as its length bytes: 255 while more than 255 remain, then the rest.
inline void put_length(Bytes& out, std::size_t length) {
  std::size_t n = length - 1;
  for (; n >= 255; n -= 255)
    put(out, 255);
  put(out, static_cast<std::uint8_t>(n));
}

// Calls f(value, length) for each run of equal pixels.
template <class F>
void runs(const Pixels& px, F f) {
  for (std::size_t i = 0; i < px.size();) {
    std::size_t j = i;
    while (j < px.size() && px[j] == px[i])
      ++j;
    f(px[i], j - i);
    i = j;
  }
}

}  // namespace detail

inline Bytes raw_tile(const Pixels& px) {
  Bytes out(1, '\0');
  out.append(px.begin(), px.end());
  return out;
}

inline Bytes solid_tile(std::uint8_t value) {
  return Bytes{'\1', static_cast<char>(value)};
}

// 2 to 16 colours: indexes of 1, 2 or 4 bits, high bits first, rows on bytes.
inline Bytes packed_tile(const Pixels& px, int width) {
  const Pixels palette = detail::palette_of(px);
  const std::size_t colours = std::max<std::size_t>(palette.size(), 2);
  const int bits = colours <= 2 ? 1 : colours <= 4 ? 2 : 4;
  Bytes out;
  detail::put(out, static_cast<std::uint8_t>(colours));
  out.append(palette.begin(), palette.end());
  if (palette.size() < colours) detail::put(out, palette[0]);  // one colour: a spare entry
  const std::size_t height = px.size() / static_cast<std::size_t>(width);
  for (std::size_t y = 0; y < height; ++y) {
    int byte = 0, used = 0;
    for (int x = 0; x < width; ++x) {
      byte = byte << bits | detail::index_in(palette, px[y * width + x]);
      used += bits;
      if (used == 8) {
        detail::put(out, static_cast<std::uint8_t>(byte));
        byte = used = 0;
      }
    }
    if (used > 0) detail::put(out, static_cast<std::uint8_t>(byte << (8 - used)));
  }
  return out;
}

inline Bytes plain_runs_tile(const Pixels& px) {
  Bytes out(1, static_cast<char>(128));
  detail::runs(px, [&](std::uint8_t v, std::size_t length) {
    detail::put(out, v);
    detail::put_length(out, length);
  });
  return out;
}

// 2 to 127 colours: a single pixel as its index, a run as index + 128 and its length.
inline Bytes palette_runs_tile(const Pixels& px) {
  const Pixels palette = detail::palette_of(px);
  const std::size_t colours = std::max<std::size_t>(palette.size(), 2);
  Bytes out;
  detail::put(out, static_cast<std::uint8_t>(128 + colours));
  out.append(palette.begin(), palette.end());
  if (palette.size() < colours) detail::put(out, palette[0]);
  detail::runs(px, [&](std::uint8_t v, std::size_t length) {
    const std::uint8_t index = detail::index_in(palette, v);
    if (length == 1) {
      detail::put(out, index);
    } else {
      detail::put(out, static_cast<std::uint8_t>(index | 128));
      detail::put_length(out, length);
    }
  });
  return out;
}

inline Bytes tile(const Pixels& px, int width, Kind kind) {
  const std::size_t colours = detail::palette_of(px).size();
  switch (kind) {
    case Kind::raw:
      return raw_tile(px);
    case Kind::solid:
      return solid_tile(px[0]);
    case Kind::packed:
      return packed_tile(px, width);
    case Kind::plain_runs:
      return plain_runs_tile(px);
    case Kind::palette_runs:
      return palette_runs_tile(px);
    case Kind::shortest:
      break;
  }
  if (colours == 1) return solid_tile(px[0]);
  std::vector<Bytes> choices = {raw_tile(px), plain_runs_tile(px)};
  if (colours <= 16) choices.push_back(packed_tile(px, width));
  if (colours <= 127) choices.push_back(palette_runs_tile(px));
  return *std::min_element(choices.begin(), choices.end(),
                           [](const Bytes& a, const Bytes& b) { return a.size() < b.size(); });
}

// The tiles of a width x height rectangle of pixels, 64 x 64 from the
// top-left, each of the kind (a kind a tile cannot take, such as solid for
// more than one colour or packed for more than 16, is the caller's mistake).
inline Bytes rectangle(const Pixels& px, int width, int height, Kind kind) {
  Bytes out;
  for (int ty = 0; ty < height; ty += 64) {
    for (int tx = 0; tx < width; tx += 64) {
      const int w = std::min(64, width - tx), h = std::min(64, height - ty);
      Pixels t;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          t.push_back(px[static_cast<std::size_t>(ty + y) * width + tx + x]);
      out += tile(t, w, kind);
    }
  }
  return out;
}

}  // namespace kestrel::testing::zrle
