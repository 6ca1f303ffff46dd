/*
 * Turns what the driver knows about a connection that never opened into one console line, then
 * ends the program. The wording is kept apart from the exit, so the line depends only on the
 * values passed in.
 */
#include "session/connect_failure.h"

#include <string>

#include "program/program.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

BytesView reason_text(bool driver_present, std::uint8_t why, std::uint16_t last_error) {
  if (!driver_present) return "no TCP/IP driver";
  switch (why) {
    case tcp_driver::open_failure::refused:
      return "connection refused";
    case tcp_driver::open_failure::timed_out:
      return "timed out";
    case tcp_driver::open_failure::unreachable:
      return "network or host unreachable";
    default:
      break;
  }
  // A driver that keeps no reason may still have said time-out in DL.
  if (why == tcp_driver::open_failure::none && last_error == driver_error::err_timeout)
    return "timed out";
  // Empty means that no reason is known; the line then ends after the port, as in "Could not
  // connect to box port 5900."
  return {};
}

}  // namespace

Bytes connect_failure_line(BytesView host, std::uint16_t port, bool driver_present,
                           std::uint8_t open_failure, std::uint16_t last_error) {
  Bytes line = "Could not connect to " + Bytes(host) + " port " + std::to_string(port);
  const BytesView reason = reason_text(driver_present, open_failure, last_error);
  if (!reason.empty()) line += ": " + Bytes(reason);
  return line + ".";
}

void exit_never_connected(Program& p) {
  SessionState& s = p.session;
  // Read before tcp_close, while the handle still stands for the failed connection.
  const std::uint8_t why = tcp_open_failure(p, s.connection_handle);
  p.platform.print_line(
      connect_failure_line(s.server_host, static_cast<std::uint16_t>(s.server_port),
                           p.driver.driver_present != 0, why, p.driver.last_error));
  tcp_close(p, s.connection_handle);
  end_program(p.platform, 1);
}

}  // namespace kestrel
