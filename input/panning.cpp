/*
 * Moves a viewport over a larger desktop and asks the server for the picture at its new place. Key
 * presses and relative moves become a wanted origin in 64-bit desktop pixels, which move_view
 * clamps, compares with the session's current origin and turns into one update request. The
 * session's origin and the display's stale area change only after the request step, and not when
 * the driver refuses, so a refused move can be repeated from the same starting point.
 */
#include "input/panning.h"

#include <algorithm>

#include "platform/bios_keyboard_flags.h"
#include "program/program.h"
#include "rfb/client_messages.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

std::int32_t clamp_origin(std::int64_t wanted, std::int32_t desktop, std::int32_t view) {
  // The max keeps the upper bound from falling below 0, which std::clamp requires. Desktop 1024
  // and view 640 give 384, so a wanted 500 becomes 384; desktop 600 gives 0.
  const std::int64_t last = std::max<std::int64_t>(0, std::int64_t{desktop} - view);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, 0, last));
}

ViewMove move_view(Program& p, std::int64_t x, std::int64_t y) {
  SessionState& s = p.session;
  if (!s.panning) return ViewMove::unchanged;
  const std::int32_t new_x = clamp_origin(x, s.framebuffer_width, s.viewport_width);
  const std::int32_t new_y = clamp_origin(y, s.framebuffer_height, s.viewport_height);
  // Compared after clamping, so pushing on against a desktop edge sends no request.
  if (new_x == s.view_x && new_y == s.view_y) return ViewMove::unchanged;
  bool taken = true;
  step(p.guard, [&] {
    taken = tcp_put(p, s.connection_handle,
                    framebuffer_update_request_message(false, static_cast<std::uint16_t>(new_x),
                                                       static_cast<std::uint16_t>(new_y),
                                                       s.viewport_width, s.viewport_height));
  });
  if (!taken) return ViewMove::refused;
  s.view_x = new_x;
  s.view_y = new_y;
  // The screen still shows the old view's pixels, which no copy may take
  // for the new view's until the server has drawn them.
  p.display.stale.clear();
  p.display.stale.add({new_x, new_y, s.viewport_width, s.viewport_height});
  return ViewMove::moved;
}

bool move_view_to(Program& p, std::int64_t x, std::int64_t y) {
  return move_view(p, x, y) == ViewMove::moved;
}

PanKey pan_by_key(Program& p, BytesView entry, std::uint8_t keyboard_flags) {
  const SessionState& s = p.session;
  if (!s.panning || !(keyboard_flags & bios_keyboard_flags::scroll_lock)) return PanKey::not_a_pan;
  if (entry.size() != 2 || byte_at(entry, 0) != 0) return PanKey::not_a_pan;
  std::int64_t x = s.view_x;
  std::int64_t y = s.view_y;
  switch (byte_at(entry, 1)) {  // the PC's scan codes
    case 0x48:                  // Up
      y -= pan_step_rows;
      break;
    case 0x50:  // Down
      y += pan_step_rows;
      break;
    case 0x4B:  // Left
      x -= pan_step_columns;
      break;
    case 0x4D:  // Right
      x += pan_step_columns;
      break;
    case 0x49:  // PgUp
      y -= s.viewport_height;
      break;
    case 0x51:  // PgDn
      y += s.viewport_height;
      break;
    case 0x47:  // Home
      x = 0;
      break;
    case 0x4F:  // End
      // Past the last origin; the clamp in move_view brings it back, to 384 for a desktop of 1024
      // and a view of 640.
      x = s.framebuffer_width;
      break;
    default:
      return PanKey::not_a_pan;
  }
  // A view already at its limit still counts as done, so the key stays a pan key there.
  return move_view(p, x, y) == ViewMove::refused ? PanKey::refused : PanKey::done;
}

bool move_view_by(Program& p, std::int64_t dx, std::int64_t dy) {
  return move_view_to(p, std::int64_t{p.session.view_x} + dx, std::int64_t{p.session.view_y} + dy);
}

}  // namespace kestrel
