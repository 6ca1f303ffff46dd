/*
 * Keeps the view's origin inside the desktop and requests a full, non-incremental picture whenever
 * that origin changes. Relative moves are added to the session's origin and go through
 * move_view_to.
 */
#include "keyboard/panning.h"

#include <algorithm>

#include "program/program.h"
#include "rfb/client_messages.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

std::int32_t clamp_origin(std::int64_t wanted, std::int32_t desktop, std::int32_t view) {
  const std::int64_t last = std::max<std::int64_t>(0, std::int64_t{desktop} - view);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, 0, last));
}

bool move_view_to(Program& p, std::int64_t x, std::int64_t y) {
  SessionState& s = p.session;
  if (!s.panning) return false;
  const std::int32_t new_x = clamp_origin(x, s.framebuffer_width, s.viewport_width);
  const std::int32_t new_y = clamp_origin(y, s.framebuffer_height, s.viewport_height);
  if (new_x == s.view_x && new_y == s.view_y) return false;
  // Stored before the request, which is built from the program state rather than from new_x and
  // new_y.
  s.view_x = new_x;
  s.view_y = new_y;
  step(p.guard, [&] { tcp_put(p, s.connection_handle, framebuffer_update_request(p, false)); });
  return true;
}

bool move_view_by(Program& p, std::int64_t dx, std::int64_t dy) {
  // Widened before adding, so the sum cannot overflow 32 bits ahead of the clamp.
  return move_view_to(p, std::int64_t{p.session.view_x} + dx, std::int64_t{p.session.view_y} + dy);
}

}  // namespace kestrel
