// ZRLE data built from pixels, for the tests and benchmarks: each tile in one
// chosen subencoding, or in the shortest one as a server would choose it.
// Pixels are in rows, one byte each (8 bits per pixel) unless a CPixel says
// how many bytes and in which order each goes. Before deflating.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace kestrel::testing::zrle {

using Pixels = std::vector<std::uint8_t>;

enum class Kind { raw, solid, packed, plain_runs, palette_runs, shortest };

// How each pixel value goes on the wire: its low `bytes` bytes, in the
// format's byte order.
struct CPixel {
  std::size_t bytes = 1;
  bool big_endian = false;
};

namespace detail {

inline void put(Bytes& out, std::uint8_t b) {
  out.push_back(static_cast<char>(b));
}

inline void put_pixel(Bytes& out, std::uint32_t value, const CPixel& c) {
  for (std::size_t i = 0; i < c.bytes; ++i) {
    const std::size_t byte = c.big_endian ? c.bytes - 1 - i : i;
    put(out, static_cast<std::uint8_t>(value >> (8 * byte)));
  }
}

// The distinct values in the order they first appear; past 128 of them,
// more than any palette holds, the rest are not looked for.
template <class P>
std::vector<P> palette_of(const std::vector<P>& px) {
  std::vector<P> palette;
  for (const P v : px) {
    if (std::find(palette.begin(), palette.end(), v) != palette.end()) continue;
    palette.push_back(v);
    if (palette.size() > 127) break;
  }
  return palette;
}

template <class P>
std::uint8_t index_in(const std::vector<P>& palette, P v) {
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
template <class P, class F>
void runs(const std::vector<P>& px, F f) {
  for (std::size_t i = 0; i < px.size();) {
    std::size_t j = i;
    while (j < px.size() && px[j] == px[i])
      ++j;
    f(px[i], j - i);
    i = j;
  }
}

// A palette of at least two entries: one colour gets a spare entry.
template <class P>
void put_palette(Bytes& out, const std::vector<P>& palette, std::size_t colours, const CPixel& c) {
  for (const P v : palette)
    put_pixel(out, v, c);
  if (palette.size() < colours) put_pixel(out, palette[0], c);
}

}  // namespace detail

template <class P>
Bytes raw_tile(const std::vector<P>& px, const CPixel& c = {}) {
  Bytes out(1, '\0');
  for (const P v : px)
    detail::put_pixel(out, v, c);
  return out;
}

template <class P>
Bytes solid_tile(P value, const CPixel& c = {}) {
  Bytes out(1, '\1');
  detail::put_pixel(out, value, c);
  return out;
}

// 2 to 16 colours: indexes of 1, 2 or 4 bits, high bits first, rows on bytes.
template <class P>
Bytes packed_tile(const std::vector<P>& px, int width, const CPixel& c = {}) {
  const std::vector<P> palette = detail::palette_of(px);
  const std::size_t colours = std::max<std::size_t>(palette.size(), 2);
  const int bits = colours <= 2 ? 1 : colours <= 4 ? 2 : 4;
  Bytes out;
  detail::put(out, static_cast<std::uint8_t>(colours));
  detail::put_palette(out, palette, colours, c);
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

template <class P>
Bytes plain_runs_tile(const std::vector<P>& px, const CPixel& c = {}) {
  Bytes out(1, static_cast<char>(128));
  detail::runs(px, [&](P v, std::size_t length) {
    detail::put_pixel(out, v, c);
    detail::put_length(out, length);
  });
  return out;
}

// 2 to 127 colours: a single pixel as its index, a run as index + 128 and its length.
template <class P>
Bytes palette_runs_tile(const std::vector<P>& px, const CPixel& c = {}) {
  const std::vector<P> palette = detail::palette_of(px);
  const std::size_t colours = std::max<std::size_t>(palette.size(), 2);
  Bytes out;
  detail::put(out, static_cast<std::uint8_t>(128 + colours));
  detail::put_palette(out, palette, colours, c);
  detail::runs(px, [&](P v, std::size_t length) {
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

template <class P>
Bytes tile(const std::vector<P>& px, int width, Kind kind, const CPixel& c = {}) {
  const std::size_t colours = detail::palette_of(px).size();
  switch (kind) {
    case Kind::raw:
      return raw_tile(px, c);
    case Kind::solid:
      return solid_tile(px[0], c);
    case Kind::packed:
      return packed_tile(px, width, c);
    case Kind::plain_runs:
      return plain_runs_tile(px, c);
    case Kind::palette_runs:
      return palette_runs_tile(px, c);
    case Kind::shortest:
      break;
  }
  if (colours == 1) return solid_tile(px[0], c);
  std::vector<Bytes> choices = {raw_tile(px, c), plain_runs_tile(px, c)};
  if (colours <= 16) choices.push_back(packed_tile(px, width, c));
  if (colours <= 127) choices.push_back(palette_runs_tile(px, c));
  return *std::min_element(choices.begin(), choices.end(),
                           [](const Bytes& a, const Bytes& b) { return a.size() < b.size(); });
}

// The tiles of a width x height rectangle of pixels, 64 x 64 from the
// top-left, each of the kind (a kind a tile cannot take, such as solid for
// more than one colour or packed for more than 16, is the caller's mistake).
template <class P>
Bytes rectangle(const std::vector<P>& px, int width, int height, Kind kind, const CPixel& c = {}) {
  Bytes out;
  for (int ty = 0; ty < height; ty += 64) {
    for (int tx = 0; tx < width; tx += 64) {
      const int w = std::min(64, width - tx), h = std::min(64, height - ty);
      std::vector<P> t;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          t.push_back(px[static_cast<std::size_t>(ty + y) * width + tx + x]);
      out += tile(t, w, kind, c);
    }
  }
  return out;
}

}  // namespace kestrel::testing::zrle
