#include "display/copy_rect.h"

#include "display/server_messages.h"
#include "display/surface.h"
#include "program/receive_buffer.h"
#include "rfb/incoming.h"

namespace kestrel {

namespace {

constexpr std::size_t source_size = 4;

}  // namespace

void decode_copy_rect(const RectangleHeader& h, ServerStream& in, Surface& out) {
  in.await(source_size);
  const std::int64_t source_x = in.buffer().u16();
  const std::int64_t source_y = in.buffer().u16();
  const Box to{h.x, h.y, h.width, h.height};
  const Box from{source_x, source_y, h.width, h.height};
  if (!out.within_desktop(to) || !out.within_desktop(from)) return;
  if (out.copy(from, h.x, h.y)) {
    out.drawn(out.shown_part(to));
    return;
  }
  // What the screen shows of the destination would come from pixels it does
  // not hold: ask for that part again, and until it comes count it as stale,
  // so that a copy from it is refused in turn.
  const Box asked = out.shown_part(to);
  if (asked.empty()) return;
  out.lost(asked);
  in.ask_again(static_cast<std::uint16_t>(asked.x), static_cast<std::uint16_t>(asked.y),
               static_cast<std::int16_t>(asked.width), static_cast<std::int16_t>(asked.height));
}

}  // namespace kestrel
