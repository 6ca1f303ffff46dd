#include "session/main_loop.h"

#include "display/server_messages.h"
#include "input/clipboard.h"
#include "input/key_events.h"
#include "input/pointer_events.h"
#include "program/program.h"
#include "rfb/client_messages.h"
#include "rfb/incoming.h"
#include "session/connect_failure.h"
#include "session/handshake.h"
#include "session/unattended.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

// The request is sent only while fewer than this many bytes wait.
constexpr std::size_t request_threshold = 16000;

void dispatch(Program& p) {
  switch (p.session.protocol_state) {
    case ProtocolState::version:
      handle_protocol_version(p);
      break;
    case ProtocolState::security:
      handle_security(p);
      break;
    case ProtocolState::server_init:
      handle_server_init(p);
      break;
    case ProtocolState::running:
      p.session.heard_after_pixel_format = true;
      handle_server_message(p);
      break;
  }
}

}  // namespace

void exit_disconnected(Program& p) {
  p.platform.set_text_mode();
  p.platform.set_colour(7, 0);
  p.platform.print_line("Server disconnected!");
  // A server that closes at once on the pixel format announced by default
  // may have refused it (Xtigervnc does): the switch for one that every
  // server takes is the way on. Said beside the console, which ends as ever.
  const SessionState& s = p.session;
  if (s.protocol_state == ProtocolState::running && !s.true_colour && !s.heard_after_pixel_format) {
    p.platform.advise(
        "kestrel: the server closed the connection after the pixel format, which it may refuse: "
        "run kestrel with /COLOR");
  }
  // A peer that accepted and reset at once may leave no state of 4 or 7 to
  // see; the driver still knows that the connection was open.
  if (!p.session.connection_established && !tcp_was_open(p, p.session.connection_handle)) {
    exit_never_connected(p);
  }
  tcp_close(p, p.session.connection_handle);
  // A snapshot run whose server went before the picture was whole has failed.
  end_program(p.platform, ends_at_first_picture(p) && !p.display.coverage.complete ? 1 : 0);
}

void main_loop_pass(Program& p) {
  SessionState& s = p.session;
  ReceiveBuffer& buffer = s.receive_buffer;

  end_if_picture_late(p);
  const int state = tcp_status(p, s.connection_handle);
  if (state == connection_state::established || state == connection_state::closed_by_peer) {
    s.connection_established = true;
  }
  // Bytes that a server has not taken yet: a request behind them would only
  // pile up (the server keeps at most one pending), so none is added.
  const bool bytes_wait_to_leave = tcp_unsent(p) > 0;
  if (state == connection_state::closed_by_peer || state == connection_state::none) {
    // The driver reports the end only once every byte has been read, so the
    // server's last messages may still wait here: handle them before the end
    // rather than drop them (the last picture a server sent is shown).
    while (!buffer.empty()) {
      const std::size_t before = buffer.size();
      const ProtocolState state_before = s.protocol_state;
      step(p.guard, [&] { dispatch(p); });
      if (buffer.size() == before && s.protocol_state == state_before) break;
    }
    exit_disconnected(p);
  }

  bool received = false;
  while (buffer.size() <= read_threshold) {
    const BytesView got = tcp_get(p, s.connection_handle);
    if (got.empty()) break;
    take_in(p, got);
    received = true;
  }

  bool handled = false;
  if (!buffer.empty()) {
    const std::size_t before = buffer.size();
    const ProtocolState state_before = s.protocol_state;
    step(p.guard, [&] { dispatch(p); });
    handled = buffer.size() != before || s.protocol_state != state_before;
  }

  if (s.protocol_state == ProtocolState::running && buffer.size() < request_threshold &&
      !bytes_wait_to_leave) {
    if (!s.one_request_at_a_time) {
      step(p.guard, [&] { tcp_put(p, s.connection_handle, incremental_request(p)); });
    } else if (s.request_due) {
      // The next request once the latest update has ended; one the driver
      // has no room for stays due.
      step(p.guard, [&] {
        if (tcp_put(p, s.connection_handle, incremental_request(p))) s.request_due = false;
      });
    }
  }

  const unsigned long keys_before = p.keyboard.keystrokes_captured;
  // A key event between the handshake's messages would break the exchange:
  // keys typed before it is through wait, in order, and go out after the
  // ServerInit handler's messages.
  if (s.protocol_state == ProtocolState::running) {
    handle_keyboard(p);
    handle_pointer(p);
    handle_clipboard(p);
  } else {
    hold_keyboard(p);
  }

  // A pass that had nothing to do waits for input instead of spinning, the
  // longer the quieter the session has been. It changes only the time
  // between passes, never a byte sent or a call made.
  // With one request outstanding the server sends as soon as it has
  // something, and a pass has nothing to ask for in between: it waits for
  // news however busy the session has been.
  if (!received && !handled && p.keyboard.keystrokes_captured == keys_before) {
    const int wait =
        s.one_request_at_a_time ? IdlePacing::quiet_wait_ms : s.idle_pacing.next_wait_ms();
    p.platform.wait_for_input(wait, InputWait::keyboard_or_network);
  } else {
    s.idle_pacing.activity();
  }
}

void install_session_hooks(Program& p) {
  p.hooks.keyboard_turn = [](Program& q) {
    // Within the handshake keys wait, as on the main loop's passes.
    if (q.session.protocol_state != ProtocolState::running) {
      hold_keyboard(q);
      return;
    }
    handle_keyboard(q);
    handle_pointer(q);
    end_if_picture_late(q);
  };
  // Before each row of a rectangle: one keystroke captured, the queue sent
  // only when it holds something, then the pointer.
  p.hooks.row_turn = [](Program& q) {
    capture_keystroke(q);
    if (!q.keyboard.key_queue.empty()) handle_keyboard(q);
    handle_pointer(q);
  };
  p.hooks.connection_closed = exit_disconnected;
  p.hooks.picture_complete = first_picture_in;
}

void main_loop(Program& p) {
  for (;;)
    main_loop_pass(p);
}

}  // namespace kestrel
