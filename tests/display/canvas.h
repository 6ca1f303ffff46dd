// A small desktop over the fakes, in the running state without a handshake:
// a few bytes of a FramebufferUpdate in, the screen's pixels and the bytes
// sent back out. Encodings are looked up by whole number, as under
// "/ENCODINGS".
#pragma once

#include <vector>

#include "display/pixel_mapping.h"
#include "display/server_messages.h"
#include "display/view.h"
#include "rfb/incoming.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel::testing {

struct Canvas {
  Harness h;

  explicit Canvas(std::int32_t width = 24, std::int32_t height = 20, std::int16_t status = 0,
                  bool true_colour = false) {
    h.detect();
    SessionState& s = h.p.session;
    s.connection_handle = h.driver.handle;
    s.protocol_state = ProtocolState::running;
    s.desktop_name = "office";
    s.framebuffer_width = width;
    s.framebuffer_height = height;
    s.status_line_height = status;
    const Viewport v = viewport_for(width, height, status);
    s.viewport_width = v.width;
    s.viewport_height = v.height;
    s.raw_pixel_divisor = 17.0f;
    s.true_colour = true_colour;
    choose_pixel_mapping(h.p);
    h.p.display.whole_encoding_numbers = true;
  }

  // The server messages, handled one after the other until none is left;
  // the exit code if the program ended.
  std::optional<int> play(BytesView messages) {
    h.driver.serve(messages);
    try {
      while (!h.driver.pieces.empty() || !h.p.session.receive_buffer.empty()) {
        await_bytes(h.p, 1);
        handle_server_message(h.p);
      }
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    }
    return std::nullopt;
  }

  // The screen's colour indexes of the desktop's top-left width x height,
  // row by row, under the status line.
  std::vector<std::vector<int>> picture(int width, int height) const {
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(height));
    const int top = h.p.session.status_line_height;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x)
        rows[static_cast<std::size_t>(y)].push_back(h.platform.screen.pixel(x, top + y));
    }
    return rows;
  }
};

// A Raw rectangle of the given rows of pixel values at x, y.
inline Wire& raw_rectangle(Wire& w, std::uint16_t x, std::uint16_t y,
                           const std::vector<std::vector<std::uint8_t>>& rows) {
  rect(w, x, y, static_cast<std::uint16_t>(rows[0].size()), static_cast<std::uint16_t>(rows.size()),
       0);
  for (const auto& row : rows) {
    for (const std::uint8_t v : row)
      w.u8(v);
  }
  return w;
}

}  // namespace kestrel::testing
