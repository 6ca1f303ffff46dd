#include "rfb/incoming.h"

#include <algorithm>

#include "program/program.h"
#include "rfb/client_messages.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

void top_up_receive_buffer(Program& p) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  if (buffer.size() < read_threshold) buffer.append(tcp_get(p, p.session.connection_handle));
}

void await_bytes(Program& p, std::size_t n) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  n = std::min(n, max_await);
  while (buffer.size() < n) {
    const int state = tcp_status(p, p.session.connection_handle);
    if (state == connection_state::none || state == connection_state::closed_by_peer) {
      if (p.hooks.connection_closed) p.hooks.connection_closed(p);
      end_program(p.platform);  // a program without the session's hooks ends plainly
    }
    bool got_bytes = false;
    if (buffer.size() <= read_threshold) {
      const BytesView got = tcp_get(p, p.session.connection_handle);
      got_bytes = !got.empty();
      buffer.append(got);
    }
    // The keyboard has its turn on every round, so that Alt+Esc works both
    // while a server stalls and while one long payload keeps pouring in.
    if (p.hooks.keyboard_turn) p.hooks.keyboard_turn(p);
    if (!got_bytes) p.platform.wait_for_input(10, InputWait::keyboard_or_network);
  }
}

void discard_bytes(Program& p, std::uint64_t n) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  while (n > 0) {
    if (buffer.empty()) await_bytes(p, 1);
    const auto k = std::min<std::uint64_t>(n, buffer.size());
    buffer.remove(static_cast<std::size_t>(k));
    n -= k;
  }
}

ServerStream::ServerStream(Program& p) : p_(p), buffer_(p.session.receive_buffer) {}

void ServerStream::row_turn() {
  top_up_receive_buffer(p_);
  if (p_.hooks.row_turn) p_.hooks.row_turn(p_);
}

void ServerStream::ask_again(std::uint16_t x, std::uint16_t y, std::int16_t width,
                             std::int16_t height) {
  step(p_.guard, [&] {
    tcp_put(p_, p_.session.connection_handle,
            framebuffer_update_request_message(false, x, y, width, height));
  });
}

}  // namespace kestrel
