#include "display/server_messages.h"

#include <algorithm>
#include <string>

#include "display/colour_map.h"
#include "display/decoders.h"
#include "display/desktop_size.h"
#include "display/picture_coverage.h"
#include "display/server_cut_text.h"
#include "display/status_line.h"
#include "display/surface.h"
#include "program/program.h"
#include "rfb/incoming.h"
#include "rfb/messages.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

constexpr std::size_t update_header_size = 4;
constexpr std::size_t rectangle_header_size = 12;
constexpr std::size_t cut_text_header_size = 8;

// Takes the 12 bytes of a rectangle's header off the front.
RectangleHeader read_rectangle_header(ReceiveBuffer& b) {
  RectangleHeader h;
  h.x = b.u16();
  h.y = b.u16();
  h.width = b.u16();
  h.height = b.u16();
  const std::uint32_t encoding = b.u32();
  h.encoding_value = static_cast<std::int32_t>(encoding);
  h.encoding = static_cast<std::uint8_t>(encoding & 0xFF);
  return h;
}

}  // namespace

void end_on_unknown(Program& p, BytesView line) {
  tcp_close(p, p.session.connection_handle);
  p.platform.set_text_mode();
  p.platform.set_colour(7, 0);
  p.platform.print_line(line);
  end_program(p.platform, 1);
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
  // The type byte stays until the handler has its whole message.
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
  // However the update ends (after its last rectangle, at a LastRect, or
  // abandoned by a fault), it has answered a request.
  struct Answered {
    SessionState& s;
    ~Answered() { s.request_due = true; }
  } answered{p.session};
  ReceiveBuffer& buffer = p.session.receive_buffer;
  await_bytes(p, update_header_size);
  buffer.skip(2);  // type, padding
  const std::int32_t rectangles = buffer.u16();
  top_up_receive_buffer(p);
  for (std::int32_t i = 1; i <= rectangles; ++i) {
    await_bytes(p, rectangle_header_size);
    const RectangleHeader header = read_rectangle_header(buffer);
    if (p.display.whole_encoding_numbers) {
      // Pseudo-rectangles carry news, not pixels, and write no status line.
      if (header.encoding_value == encoding::last_rect) break;
      if (header.encoding_value == encoding::desktop_size) {
        handle_desktop_size(p, header);
        continue;
      }
      if (header.encoding_value == encoding::extended_desktop_size) {
        handle_extended_desktop_size(p, header);
        continue;
      }
      // Announced with "/KEYS" only; without it the number stays unknown.
      if (header.encoding_value == encoding::qemu_extended_key_event && p.keyboard.whole_keyboard) {
        p.keyboard.qemu_keys = true;
        continue;
      }
    }
    const Decoder* decoder = decoder_for(p, header);
    if (decoder && decoder->pseudo) {
      ServerStream in(p);
      Surface out(p);
      decoder->decode(header, in, out);
      continue;
    }
    if (decoder) p.display.encoding_name = decoder->name;
    if (p.session.status_line_height > 0) step(p.guard, [&] { show_status_line(p, header); });
    if (!decoder) {
      // Its length is unknown, so nothing after it could be read in step.
      end_on_unknown(p, "Unknown rectangle encoding " + std::to_string(header.encoding_value) +
                            ". Exiting to DOS.");
    }
    ServerStream in(p);
    Surface out(p);
    decoder->decode(header, in, out);
    // A rectangle drawn as the server sent it shows the server's pixels; a
    // copy says itself whether it could.
    if (decoder->encoding != encoding::copy_rect) {
      out.drawn({header.x, header.y, header.width, header.height});
    }
    // Pseudo-encodings (a new desktop size, say) draw no pixel of the picture.
    if (header.encoding_value >= 0) {
      rectangle_drawn(p, header.x, header.y, header.width, header.height);
    }
  }
}

void handle_server_cut_text(Program& p) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  await_bytes(p, cut_text_header_size);
  buffer.skip(4);  // type, padding
  const std::uint32_t length = buffer.u32();
  if (p.clipboard.on) {
    take_server_cut_text(p, length);
    return;
  }
  discard_bytes(p, length);
}

}  // namespace kestrel
