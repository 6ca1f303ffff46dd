#include "display/desktop_size.h"

#include "display/server_messages.h"
#include "display/view.h"
#include "input/panning.h"
#include "program/program.h"
#include "rfb/client_messages.h"
#include "rfb/incoming.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

constexpr std::size_t screens_header_size = 4;  // number of screens, padding
constexpr std::size_t screen_size = 16;         // id, x, y, width, height, flags
constexpr std::int32_t reason_this_client = 1;
constexpr std::int16_t screen_width = 640;
constexpr std::int16_t screen_height = 480;

}  // namespace

void handle_desktop_size(Program& p, const RectangleHeader& h) {
  resize_desktop(p, h.width, h.height);
}

void handle_extended_desktop_size(Program& p, const RectangleHeader& h) {
  await_bytes(p, screens_header_size);
  const std::uint8_t screens = p.session.receive_buffer.u8();
  p.session.receive_buffer.skip(3);
  discard_bytes(p, std::uint64_t{screens} * screen_size);
  if (h.x == reason_this_client && h.y != 0) return;
  resize_desktop(p, h.width, h.height);
}

void resize_desktop(Program& p, std::int32_t width, std::int32_t height) {
  SessionState& s = p.session;
  if (width == s.framebuffer_width && height == s.framebuffer_height) return;
  s.framebuffer_width = width;
  s.framebuffer_height = height;
  const Viewport viewport = viewport_for(width, height, s.status_line_height);
  s.viewport_width = viewport.width;
  s.viewport_height = viewport.height;
  s.view_x = clamp_origin(s.view_x, width, viewport.width);
  s.view_y = clamp_origin(s.view_y, height, viewport.height);
  // The screen beyond the desktop: right of the viewport and below it.
  step(p.guard, [&] {
    const std::int16_t top = s.status_line_height;
    if (viewport.width < screen_width) {
      p.platform.fill_box(viewport.width, top, screen_width - 1, screen_height - 1, 0);
    }
    if (top + viewport.height < screen_height) {
      p.platform.fill_box(0, static_cast<std::int16_t>(top + viewport.height), screen_width - 1,
                          screen_height - 1, 0);
    }
  });
  // What the screen shows inside the view is the old desktop's until the
  // new picture comes.
  p.display.stale.clear();
  p.display.stale.add({s.view_x, s.view_y, viewport.width, viewport.height});
  step(p.guard, [&] { tcp_put(p, s.connection_handle, framebuffer_update_request(p, false)); });
}

}  // namespace kestrel
