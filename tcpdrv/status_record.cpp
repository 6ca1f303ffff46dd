// What the program reads from a connection's status record beyond the
// registers of the status call.
#include "program/program.h"
#include "tcpdrv/call_frame.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

std::uint8_t tcp_open_failure(Program& p, std::uint16_t handle) {
  tcp_status(p, handle);
  if (!driver_reachable(p)) return tcp_driver::open_failure::none;
  return static_cast<std::uint8_t>(
      output_record_value(p, tcp_driver::status_record::open_failure, 1));
}

std::uint32_t tcp_unsent(Program& p) {
  if (!driver_reachable(p)) return 0;
  return output_record_value(p, tcp_driver::status_record::bytes_unsent, 4);
}

bool tcp_was_open(Program& p, std::uint16_t handle) {
  tcp_status(p, handle);
  if (!driver_reachable(p)) return false;
  return output_record_value(p, tcp_driver::status_record::was_open, 1) != 0;
}

}  // namespace kestrel
