#include "display/desktop_size.h"

#include "display/picture_coverage.h"
#include "display/server_messages.h"
#include "display/status_line.h"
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
  ReceiveBuffer& buffer = p.session.receive_buffer;
  await_bytes(p, screens_header_size);
  const std::uint8_t screens = buffer.u8();
  buffer.skip(3);
  // The first screen's id and flags, which a request of this viewer's keeps.
  std::uint32_t first_id = 0;
  std::uint32_t first_flags = 0;
  if (screens > 0) {
    await_bytes(p, screen_size);
    first_id = buffer.u32();
    buffer.skip(8);  // x, y, width, height
    first_flags = buffer.u32();
  }
  discard_bytes(p, std::uint64_t{screens > 0 ? screens - 1u : 0u} * screen_size);
  const bool for_this_client = h.x == reason_this_client;
  if (for_this_client && p.display.asked_desktop_size && p.session.status_line_height > 0) {
    step(p.guard, [&] {
      show_resize_answer(p, screen_width, screen_height - p.session.status_line_height, h.y);
    });
  }
  if (!for_this_client || h.y == 0) resize_desktop(p, h.width, h.height);
  if (p.display.fit_desktop && !p.display.asked_desktop_size) {
    ask_for_screen_size(p, first_id, first_flags);
  }
}

void ask_for_screen_size(Program& p, std::uint32_t screen_id, std::uint32_t screen_flags) {
  const SessionState& s = p.session;
  const auto height = static_cast<std::uint16_t>(screen_height - s.status_line_height);
  // A write the driver had no room for went nowhere: the next layout the
  // server tells asks again.
  p.display.asked_desktop_size =
      tcp_put(p, s.connection_handle,
              set_desktop_size_message(screen_width, height, screen_id, screen_flags));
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
  // The first picture still awaited is one of the new desktop: what came
  // of the old one counts for nothing, and the view to fill is the new one.
  const PictureCoverage& first = p.display.coverage;
  if (first.watching && !first.complete) watch_picture(p);
  step(p.guard, [&] { tcp_put(p, s.connection_handle, framebuffer_update_request(p, false)); });
}

}  // namespace kestrel
