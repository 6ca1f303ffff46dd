// What the program reads from a connection's status record beyond the
// registers of the status call.
#include "program/program.h"
#include "tcpdrv/call_frame.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

std::uint8_t status_record_byte(Program& p, std::uint16_t offset) {
  const std::uint16_t es = p.driver.output_block.es;
  const std::uint16_t di = p.driver.output_block.di;
  return p.platform.read_far_byte(es, static_cast<std::uint16_t>(di + offset));
}

std::uint32_t status_record_long(Program& p, std::uint16_t offset) {
  std::uint32_t value = 0;
  for (std::uint16_t i = 0; i < 4; ++i)
    value |= std::uint32_t{status_record_byte(p, static_cast<std::uint16_t>(offset + i))}
             << (8 * i);
  return value;
}

std::uint8_t tcp_open_failure(Program& p, std::uint16_t handle) {
  tcp_status(p, handle);
  if (!driver_reachable(p)) return tcp_driver::open_failure::none;
  return status_record_byte(p, tcp_driver::status_record::open_failure);
}

std::uint32_t tcp_unsent(Program& p) {
  if (!driver_reachable(p)) return 0;
  return status_record_long(p, tcp_driver::status_record::bytes_unsent);
}

bool tcp_was_open(Program& p, std::uint16_t handle) {
  tcp_status(p, handle);
  if (!driver_reachable(p)) return false;
  return status_record_byte(p, tcp_driver::status_record::was_open) != 0;
}

}  // namespace kestrel
