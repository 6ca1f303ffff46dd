#include "display/raw_rectangle.h"

#include <algorithm>

#include "display/pixel_mapping.h"
#include "display/server_messages.h"
#include "display/surface.h"
#include "program/receive_buffer.h"
#include "rfb/incoming.h"

namespace kestrel {

std::uint8_t raw_pixel_colour(std::uint8_t value) {
  static const PixelMapping designed = palette_mapping(17.0f);
  return designed.row[value];
}

void decode_raw(const RectangleHeader& h, ServerStream& in, Surface& out) {
  ReceiveBuffer& buffer = in.buffer();
  const auto width = static_cast<std::uint64_t>(h.width);
  const auto height = static_cast<std::uint64_t>(h.height);
  // A rectangle that cannot show is consumed unseen, with no turns between
  // its rows.
  const std::uint64_t size = out.pixel_bytes();
  if (!out.reaches({h.x, h.y, h.width, h.height})) {
    in.discard(width * height * size);
    return;
  }
  for (std::uint64_t r = 0; r < height; ++r) {
    in.row_turn();
    const std::int64_t y = std::int64_t{h.y} + static_cast<std::int64_t>(r);
    // A row is normally all there after its top-up; a row still arriving, or
    // one wider than the buffer may hold, is drawn in pieces as it comes, and
    // so is one that wraps round the end of the buffer's ring.
    std::uint64_t done = 0;
    while (done < width) {
      if (size == 1) {
        in.await(static_cast<std::size_t>(std::min<std::uint64_t>(width - done, max_await)));
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(width - done, buffer.run()));
        out.put_row(std::int64_t{h.x} + static_cast<std::int64_t>(done), y, buffer.data(count),
                    count);
        buffer.remove(count);
        done += count;
        continue;
      }
      // Pixels of several bytes: whole pixels only, however the bytes came.
      in.await(static_cast<std::size_t>(
          std::min<std::uint64_t>((width - done) * size, max_await / size * size)));
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(width - done, buffer.size() / size));
      out.put_pixels(std::int64_t{h.x} + static_cast<std::int64_t>(done), y,
                     buffer.data(count * size), count);
      buffer.remove(count * size);
      done += count;
    }
  }
}

}  // namespace kestrel
