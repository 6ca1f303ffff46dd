/*
 * Plays a scripted server against a program that runs over the fake driver and platform. Turns
 * wait in a queue; the driver's write callback compares each client message with the front turn
 * and delivers its reply. The harness loads the handshake turns before start-up, then runs
 * main-loop passes until the session is running.
 */
#include "tests/fakes/rfb_fixtures.h"

#include "session/main_loop.h"
#include "session/startup.h"
#include "tcpdrv/driver_client.h"

namespace kestrel::testing {

void ScriptedServer::play(FakeDriver& driver, std::vector<Turn> turns, bool close_at_end) {
  pending_.assign(turns.begin(), turns.end());
  auto serve_ready = [this, &driver] {
    while (!pending_.empty() && pending_.front().trigger.empty()) {
      deliver(driver, pending_.front().reply);
      pending_.pop_front();
    }
  };
  driver.on_write = [this, &driver, serve_ready, close_at_end](BytesView written) {
    // The whole write must equal the trigger; any other write leaves the turn waiting.
    if (!pending_.empty() && written == pending_.front().trigger) {
      deliver(driver, pending_.front().reply);
      pending_.pop_front();
    }
    serve_ready();
    if (close_at_end && pending_.empty()) driver.close_when_drained = true;
  };
  // Serves the opening turns before any write, since the callback runs only once the client has
  // written.
  serve_ready();
}

std::vector<ScriptedServer::Turn> handshake_turns(std::uint16_t width, std::uint16_t height,
                                                  BytesView name) {
  return {{"", "RFB 003.008\n"},
          {"RFB 003.003\n", Wire{}.u32(1)},
          {"\x01", server_init(width, height, name)}};
}

void Harness::detect() {
  read_settings(p);
  driver_detect(p, 0x61);
}

int Harness::run() {
  return run_program(p);
}

void Harness::run_handshake(std::uint16_t width, std::uint16_t height, BytesView name) {
  server.play(driver, handshake_turns(width, height, name), false);
  start_up(p);
  while (p.session.protocol_state != ProtocolState::running)
    main_loop_pass(p);
}

std::optional<int> Harness::passes_until_idle(int limit) {
  try {
    for (int i = 0; i < limit; ++i) {
      // Measured before the pass, so one more pass runs after everything has been read.
      const bool idle = driver.pieces.empty() && p.session.receive_buffer.empty();
      main_loop_pass(p);
      if (idle) return std::nullopt;
    }
  } catch (const ProgramEnd& end) {
    return end.exit_code;
  }
  return std::nullopt;
}

}  // namespace kestrel::testing
