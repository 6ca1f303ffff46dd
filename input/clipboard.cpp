/*
 * Tells the server about text newly copied on the host and builds the clipboard messages that pass
 * between the two. handle_clipboard compares each change with the text kept in p.clipboard; a new
 * one is either announced by a notify, its text leaving later through send_clipboard_provide, or
 * sent at once as plain cut text. Each message goes out through send_whole, which returns only
 * when the driver has accepted the last byte. Polling stays idle while the flag set by
 * start_clipboard is clear.
 */
#include "input/clipboard.h"

#include <array>
#include <span>
#include <string>

#include "input/key_events.h"
#include "program/program.h"
#include "rfb/client_messages.h"
#include "rfb/clipboard_text.h"
#include "rfb/incoming.h"
#include "rfb/messages.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

constexpr std::uint32_t every_action = clipboard_flag::caps | clipboard_flag::request |
                                       clipboard_flag::peek | clipboard_flag::notify |
                                       clipboard_flag::provide;

Bytes be32(std::uint32_t v) {
  // Most significant byte first: 0x00012C00 gives 00 01 2C 00.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF),
          static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}

std::span<const std::uint8_t> as_span(BytesView bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

bool server_takes_notices(const ClipboardState& c) {
  return c.server_caps && (c.server_flags & clipboard_flag::notify) &&
         (c.server_flags & clipboard_flag::text);
}

}  // namespace

void start_clipboard(Program& p) {
  p.clipboard.on = p.settings.switches.on("/CLIP") && p.platform.clipboard_present();
}

// Asks the switches and the platform itself instead of reading p.clipboard.on, so it does not
// depend on start_clipboard having run.
void say_when_no_clipboard(Program& p) {
  if (!p.settings.switches.on("/CLIP") || !p.settings.switches.on("/INFO") ||
      p.platform.clipboard_present()) {
    return;
  }
  p.platform.print_line("No clipboard without a window: going on without it.");
  p.platform.print_line("");
}

void clipboard_note(Program& p, BytesView text) {
  if (p.session.status_line_height <= 0) return;
  // Padding before the cut gives exactly 80 columns for any length, so a short note wipes a longer
  // one: 30 bytes grow to 110, then shrink to 80.
  Bytes line = Bytes(text) + Bytes(80, ' ');
  line.resize(80);
  p.platform.set_colour(15, std::nullopt);
  p.platform.locate(1, 1);
  p.platform.print_text(line);
}

void send_whole(Program& p, BytesView message) {
  const std::uint16_t handle = p.session.connection_handle;
  while (!message.empty()) {
    // A piece counts as sent only when tcp_put returns true; a refused one is offered again from
    // the same position.
    const BytesView piece = message.substr(0, send_area_size);
    if (tcp_put(p, handle, piece)) {
      message.remove_prefix(piece.size());
      continue;
    }
    // No room in the driver: the server is slow to take what it is sent.
    // Its own bytes are still taken in, so that it is never held up writing.
    const int state = tcp_status(p, handle);
    if (state == connection_state::none || state == connection_state::closed_by_peer) {
      if (p.hooks.connection_closed) p.hooks.connection_closed(p);
      end_program(p.platform);
    }
    top_up_receive_buffer(p);
    // handle_keyboard would send key events between two pieces; this call only queues them.
    hold_keyboard(p);
    p.platform.wait_for_input(10, InputWait::keyboard_or_network);
  }
}

Bytes provide_payload(Program& p, BytesView wire_text) {
  const std::uint16_t stream = p.platform.deflate_open();
  if (stream == 0) return {};
  // The size travels inside the compressed stream, ahead of the text: 300 bytes give 00 00 01 2C.
  const Bytes size = be32(static_cast<std::uint32_t>(wire_text.size()));
  Bytes out;
  std::array<std::uint8_t, 16384> chunk{};
  // The size, then the text with the stream's end after it.
  for (const auto& [input, finish] : {std::pair{BytesView(size), false}, {wire_text, true}}) {
    std::span<const std::uint8_t> left = as_span(input);
    for (;;) {
      const DeflateResult r = p.platform.deflate(stream, left, chunk, finish);
      // Both counts are clamped because append and subspan below must stay within the buffers.
      const std::size_t consumed = std::min(r.consumed, left.size());
      const std::size_t produced = std::min(r.produced, chunk.size());
      out.append(reinterpret_cast<const char*>(chunk.data()), produced);
      left = left.subspan(consumed);
      // A call that neither consumes, produces nor ends would repeat forever, so it counts as a
      // failure.
      if (r.failed || (consumed == 0 && produced == 0 && !r.ended)) {
        p.platform.deflate_close(stream);
        return {};
      }
      // The size pass may stop once its input is used up, as output still held in the stream comes
      // out with the text. The last pass must run on to the stream's end, or its tail would be
      // lost.
      if (finish ? r.ended : left.empty()) break;
    }
  }
  p.platform.deflate_close(stream);
  return out;
}

void send_clipboard_caps(Program& p) {
  send_whole(p, extended_cut_text_message(clipboard_flag::text | every_action,
                                          be32(static_cast<std::uint32_t>(clipboard_limit))));
}

void send_clipboard_notify(Program& p) {
  // Without the text bit, the notice says that the host holds no text.
  send_whole(p, extended_cut_text_message(clipboard_flag::notify |
                                          (p.clipboard.has_text ? clipboard_flag::text : 0)));
}

void send_clipboard_request(Program& p) {
  send_whole(p, extended_cut_text_message(clipboard_flag::request | clipboard_flag::text));
}

void send_clipboard_provide(Program& p) {
  const ClipboardState& c = p.clipboard;
  if (!c.has_text) return;
  const Bytes wire = host_to_extended(c.text);
  // The limit applies to the converted text, and 0 means no limit: with 1000, a text of 1000 bytes
  // passes and 1001 does not.
  if (c.server_text_limit != 0 && wire.size() > c.server_text_limit) {
    clipboard_note(p, "Clipboard: " + std::to_string(wire.size()) +
                          " bytes of text are more than the server takes; not sent.");
    return;
  }
  const Bytes payload = provide_payload(p, wire);
  if (payload.empty()) {
    clipboard_note(p, "Clipboard: no deflate stream could be had; the text is not sent.");
    return;
  }
  send_whole(p, extended_cut_text_message(clipboard_flag::provide | clipboard_flag::text, payload));
}

void handle_clipboard(Program& p) {
  ClipboardState& c = p.clipboard;
  if (!c.on || p.session.protocol_state != ProtocolState::running) return;
  ClipboardChange change = p.platform.clipboard_change(clipboard_limit);
  if (!change.changed) return;
  if (change.size > clipboard_limit) {
    clipboard_note(p, "Clipboard: the host's text of " + std::to_string(change.size) +
                          " bytes is over 1 MiB; not sent.");
    return;
  }
  // The server's own text coming back, or the same copied again.
  if (change.text.empty() || (c.has_text && change.text == c.text)) return;
  // Stored before sending, because the notify reads has_text, a later provide takes c.text, and
  // the next change is compared with it.
  c.text = std::move(change.text);
  c.has_text = true;
  if (server_takes_notices(c)) {
    send_clipboard_notify(p);
  } else {
    send_whole(p, client_cut_text_message(host_to_latin1(c.text)));
  }
}

}  // namespace kestrel
