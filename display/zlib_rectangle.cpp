#include "display/zlib_rectangle.h"

#include <algorithm>

#include "display/compressed_data.h"
#include "display/server_messages.h"
#include "display/surface.h"
#include "program/program.h"
#include "rfb/incoming.h"

namespace kestrel {

void decode_zlib(const RectangleHeader& h, ServerStream& in, Surface& out) {
  Program& p = in.program();
  InflatedReader pixels = start_compressed(p, in, p.display.inflating.zlib_stream, "Zlib");
  const auto width = static_cast<std::uint64_t>(h.width);
  const auto height = static_cast<std::uint64_t>(h.height);
  // Pixels of a byte each, or a played recording's wider ones, whole.
  const std::size_t size = out.pixel_bytes();
  const std::size_t most = inflate_window_size / size;
  if (out.reaches({h.x, h.y, h.width, h.height})) {
    for (std::uint64_t r = 0; r < height; ++r) {
      in.row_turn();
      const std::int64_t y = std::int64_t{h.y} + static_cast<std::int64_t>(r);
      // A row wider than the window is drawn in pieces, as a Raw row still
      // arriving is.
      std::uint64_t done = 0;
      while (done < width) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(width - done, most));
        const std::size_t n = pixels.fill(wanted * size) / size;
        if (n == 0) break;
        const std::int64_t x = std::int64_t{h.x} + static_cast<std::int64_t>(done);
        if (size == 1) {
          out.put_row(x, y, pixels.data(), n);
        } else {
          out.put_pixels(x, y, pixels.data(), n);
        }
        pixels.consume(n * size);
        done += n;
      }
      if (done < width) break;  // the data ended before the rectangle did
    }
  }
  finish_compressed(p, pixels, "Zlib");
}

}  // namespace kestrel
