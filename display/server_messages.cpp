#include "display/server_messages.h"

#include <algorithm>
#include <string>

#include "display/colour_map.h"
#include "display/raw_rectangle.h"
#include "display/rre_rectangle.h"
#include "display/status_line.h"
#include "session/incoming.h"
#include "session/messages.h"
#include "session/program.h"
#include "tcpdrv/byte_order.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

constexpr std::size_t update_header_size = 4;
constexpr std::size_t rectangle_header_size = 12;
constexpr std::size_t cut_text_header_size = 8;

std::int32_t be32_signed(const ReceiveBuffer& b, std::size_t i) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[i]) << 24 |
                                   static_cast<std::uint32_t>(b[i + 1]) << 16 |
                                   static_cast<std::uint32_t>(b[i + 2]) << 8 | b[i + 3]);
}

RectangleHeader read_rectangle_header(const ReceiveBuffer& b) {
  const BytesView v = b.view();
  RectangleHeader h;
  h.x = be16_value(v.substr(0, 2));
  h.y = be16_value(v.substr(2, 2));
  h.width = be16_value(v.substr(4, 2));
  h.height = be16_value(v.substr(6, 2));
  h.encoding_value = be32_signed(b, 8);
  h.encoding = b[11];
  return h;
}

}  // namespace

void end_on_unknown(Program& p, BytesView line) {
  tcp_close(p, p.session.connection_handle);
  p.platform.set_text_mode();
  p.platform.set_colour(7, 0);
  p.platform.print_line(line);
  end_program(p.platform);
}

void handle_server_message(Program& p) {
  SessionState& s = p.session;
  ReceiveBuffer& buffer = s.receive_buffer;
  if (s.name_bytes_to_skip > 0) {
    // The tail of a desktop name too long to hold comes before any message.
    const auto n = std::min<std::uint64_t>(s.name_bytes_to_skip, buffer.size());
    buffer.remove(static_cast<std::size_t>(n));
    s.name_bytes_to_skip -= n;
    return;
  }
  const std::uint8_t type = buffer[0];
  switch (type) {
    case server_message::framebuffer_update:
      handle_framebuffer_update(p);
      break;
    case server_message::set_colour_map_entries:
      handle_colour_map(p);
      break;
    case server_message::bell:
      handle_bell(p);
      break;
    case server_message::server_cut_text:
      handle_server_cut_text(p);
      break;
    default:
      end_on_unknown(p,
                     "Unknown server message type " + std::to_string(type) + ". Exiting to DOS.");
  }
}

void handle_framebuffer_update(Program& p) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  await_bytes(p, update_header_size);
  buffer.remove(2);
  const std::int32_t rectangles = be16_value(buffer.view());
  buffer.remove(2);
  top_up_receive_buffer(p);
  for (std::int32_t i = 1; i <= rectangles; ++i) {
    await_bytes(p, rectangle_header_size);
    const RectangleHeader header = read_rectangle_header(buffer);
    buffer.remove(rectangle_header_size);
    if (header.encoding == encoding::raw) p.display.encoding_name = "Raw";
    if (header.encoding == encoding::rre) p.display.encoding_name = "RRE";
    if (p.session.status_line_height > 0) step(p.guard, [&] { show_status_line(p, header); });
    if (header.encoding == encoding::raw) {
      draw_raw_rectangle(p, header);
    } else if (header.encoding == encoding::rre) {
      draw_rre_rectangle(p, header);
    } else {
      // Its length is unknown, so nothing after it could be read in step.
      end_on_unknown(p, "Unknown rectangle encoding " + std::to_string(header.encoding_value) +
                            ". Exiting to DOS.");
    }
  }
}

void handle_server_cut_text(Program& p) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  await_bytes(p, cut_text_header_size);
  const auto length = static_cast<std::uint32_t>(be32_signed(buffer, 4));
  buffer.remove(cut_text_header_size);
  discard_bytes(p, length);
}

}  // namespace kestrel
