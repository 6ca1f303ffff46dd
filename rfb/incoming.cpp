/*
 * Brings server bytes into the session's receive buffer and holds a handler back until enough of
 * them are there. Reads here pass through take_in, which appends and may dump. Waiting has two
 * layers: wait_for_bytes loops over status, read and keyboard and reports a lost connection, and
 * await_bytes turns that report into the end of the program.
 */
#include "rfb/incoming.h"

#include <algorithm>

#include "program/program.h"
#include "rfb/client_messages.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

bool debug_switch_on(Program& p) {
  return p.settings.switches.on("/DEBUG");
}

void debug_dump(Program& p) {
  const ReceiveBuffer& buffer = p.session.receive_buffer;
  p.platform.print_line(buffer.view());
  for (std::size_t i = 0; i < buffer.size(); ++i)
    p.platform.print_number(buffer[i]);
  p.platform.print_line("");
}

void take_in(Program& p, BytesView got) {
  // An empty read returns before the dump, so polling an idle connection prints nothing.
  if (got.empty()) return;
  p.session.receive_buffer.append(got);
  if (debug_switch_on(p)) debug_dump(p);
}

void top_up_receive_buffer(Program& p) {
  if (p.session.receive_buffer.size() < read_threshold)
    take_in(p, tcp_get(p, p.session.connection_handle));
}

void await_bytes(Program& p, std::size_t n) {
  if (wait_for_bytes(p, n)) return;
  if (p.hooks.connection_closed) p.hooks.connection_closed(p);
  end_program(p.platform);  // a program without the session's hooks ends plainly
}

bool wait_for_bytes(Program& p, std::size_t n) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  // A larger request is cut to max_await, so true then promises only that many bytes.
  n = std::min(n, max_await);
  // The connection is checked only while bytes are missing: what is already buffered can be used
  // after the peer has closed.
  while (buffer.size() < n) {
    const int state = tcp_status(p, p.session.connection_handle);
    if (state == connection_state::none || state == connection_state::closed_by_peer) {
      return false;
    }
    bool got_bytes = false;
    if (buffer.size() <= read_threshold) {
      const BytesView got = tcp_get(p, p.session.connection_handle);
      got_bytes = !got.empty();
      take_in(p, got);
    }
    // The keyboard has its turn on every round, so that Alt+Esc works both
    // while a server stalls and while one long payload keeps pouring in.
    if (p.hooks.keyboard_turn) p.hooks.keyboard_turn(p);
    if (!got_bytes) p.platform.wait_for_input(10, InputWait::keyboard_or_network);
  }
  return true;
}

void discard_bytes(Program& p, std::uint64_t n) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  while (n > 0) {
    // Waits for a single byte, not for n, since n may be far more than the buffer can hold.
    if (buffer.empty()) await_bytes(p, 1);
    // Never takes more than is left to drop, so the bytes after them stay: with n = 5000 and 4096
    // waiting, 4096 go now and 904 on later rounds.
    const auto k = std::min<std::uint64_t>(n, buffer.size());
    buffer.remove(static_cast<std::size_t>(k));
    n -= k;
  }
}

// Keeps references only, so the program must outlive the stream.
ServerStream::ServerStream(Program& p) : p_(p), buffer_(p.session.receive_buffer) {}

void ServerStream::row_turn() {
  top_up_receive_buffer(p_);
  if (p_.hooks.row_turn) p_.hooks.row_turn(p_);
}

void ServerStream::ask_again(std::uint16_t x, std::uint16_t y, std::int16_t width,
                             std::int16_t height) {
  // The message is built inside the step, so a negative width or height faults there, before
  // anything is sent.
  step(p_.guard, [&] {
    tcp_put(p_, p_.session.connection_handle,
            framebuffer_update_request_message(false, x, y, width, height));
  });
}

}  // namespace kestrel
