/*
 * Builds a pointer shape from a cursor rectangle and gives it to the surface in one call, once all
 * its bytes have come. The pixel rows are read first, each turned into colour indexes, then the
 * mask rows. Both are gathered in local vectors, because each row leaves the receive buffer before
 * the next is awaited.
 */
#include "display/cursor_shape.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/server_messages.h"
#include "display/surface.h"
#include "program/receive_buffer.h"
#include "rfb/incoming.h"

namespace kestrel {

namespace {

constexpr std::int32_t largest_side = 256;

}  // namespace

void decode_cursor(const RectangleHeader& h, ServerStream& in, Surface& out) {
  const auto width = static_cast<std::uint64_t>(h.width);
  const auto height = static_cast<std::uint64_t>(h.height);
  const std::uint64_t stride = (width + 7) / 8;
  const std::size_t size = out.pixel_bytes();
  if (h.width > largest_side || h.height > largest_side) {
    // Pixels and mask are skipped together so that the stream stands at the next rectangle: 300 x
    // 10 one-byte pixels are 3000 + 38 * 10 = 3380 bytes.
    in.discard(width * height * size + stride * height);
    return;
  }
  PointerShape shape;
  // Returning here also keeps width - 1 and height - 1, the hotspot's limits below, from falling
  // under 0.
  if (width == 0 || height == 0) {  // no bytes follow
    out.pointer_shape(shape);
    return;
  }
  ReceiveBuffer& buffer = in.buffer();
  const auto w = static_cast<std::size_t>(width);
  const auto rows = static_cast<std::size_t>(height);
  std::vector<std::uint8_t> colours(w * rows);
  for (std::size_t r = 0; r < rows; ++r) {
    in.row_turn();
    in.await(w * size);
    const std::uint8_t* pixels = buffer.data(w * size);
    std::uint8_t* row = colours.data() + r * w;
    for (std::size_t x = 0; x < w; ++x)
      row[x] = out.row_colour_at(pixels + x * size);
    buffer.remove(w * size);
  }
  const auto mask_row = static_cast<std::size_t>(stride);
  std::vector<std::uint8_t> mask(mask_row * rows);
  for (std::size_t r = 0; r < rows; ++r) {
    in.await(mask_row);
    std::memcpy(mask.data() + r * mask_row, buffer.data(mask_row), mask_row);
    buffer.remove(mask_row);
  }
  shape.width = static_cast<std::uint16_t>(width);
  shape.height = static_cast<std::uint16_t>(height);
  // With a width of 32, an x of 40 becomes 31, the last column.
  shape.hotspot_x = static_cast<std::uint16_t>(std::min(h.x, h.width - 1));
  shape.hotspot_y = static_cast<std::uint16_t>(std::min(h.y, h.height - 1));
  shape.colours = colours;
  shape.mask = mask;
  out.pointer_shape(shape);
}

}  // namespace kestrel
