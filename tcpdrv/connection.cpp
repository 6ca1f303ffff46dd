// Opening, closing, reading, writing and the status query.
#include <algorithm>
#include <cstring>

#include "session/program.h"
#include "tcpdrv/byte_order.h"
#include "tcpdrv/call_frame.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

std::uint16_t tcp_open(Program& p, BytesView host, std::uint16_t port) {
  DriverState& d = p.driver;
  Bytes address;
  std::uint16_t handle = 0;
  step(p.guard, [&] { address = ip_to_bytes(host); });
  step(p.guard, [&] {
    d.input_block.ax = make_word(0x10, 0x00);
    d.input_block.bx = 0;
    d.input_block.cx = port;
    d.input_block.dx = static_cast<std::uint16_t>(d.timeout_ticks);
  });
  step(p.guard, [&] {
    // An address of fewer than four bytes cannot give these words.
    if (address.size() < 4) raise_fault(FaultKind::illegal_function_call);
    d.input_block.di = static_cast<std::uint16_t>(byte_at(address, 0) + 256 * byte_at(address, 1));
    d.input_block.si = static_cast<std::uint16_t>(byte_at(address, 2) + 256 * byte_at(address, 3));
  });
  if (!driver_reachable(p)) {
    d.last_error = driver_error::err_badcall;
    return 0;
  }
  driver_call(p);
  handle = d.output_block.bx;
  record_error(p);
  driver_poll(p);
  return handle;
}

void tcp_close(Program& p, std::uint16_t handle) {
  DriverState& d = p.driver;
  d.input_block.ax = make_word(0x11, 0x01);
  d.input_block.bx = handle;
  d.input_block.dx = static_cast<std::uint16_t>(d.timeout_ticks);
  if (!driver_reachable(p)) {
    d.last_error = driver_error::err_badcall;
    return;
  }
  driver_call(p);
  record_error(p);
  driver_poll(p);
}

BytesView tcp_get(Program& p, std::uint16_t handle) {
  DriverState& d = p.driver;
  const DataSegment seg = p.platform.data_segment();
  d.input_block.ax = make_word(0x12, 0x01);
  d.input_block.bx = handle;
  d.input_block.es = seg.segment;
  d.input_block.di = seg.receive_offset;
  d.input_block.cx = receive_area_size;
  d.input_block.dx = static_cast<std::uint16_t>(d.timeout_ticks);
  if (!driver_reachable(p)) {
    d.last_error = driver_error::err_badcall;
    return {};
  }
  driver_call(p);
  BytesView result;
  step(p.guard, [&] {
    const auto n = static_cast<std::int16_t>(d.output_block.ax);
    if (n < 0) raise_fault(FaultKind::illegal_function_call);
    const auto length = std::min<std::size_t>(static_cast<std::size_t>(n), receive_area_size);
    auto area = p.platform.data_bytes(seg.receive_offset, receive_area_size);
    result = BytesView(reinterpret_cast<const char*>(area.data()), length);
  });
  record_error(p);
  driver_poll(p);
  return result;
}

void tcp_put(Program& p, std::uint16_t handle, BytesView data) {
  DriverState& d = p.driver;
  const DataSegment seg = p.platform.data_segment();
  // Longer data goes out in successive writes of at most one area each, so
  // that no byte is lost.
  do {
    const BytesView piece = data.substr(0, send_area_size);
    data.remove_prefix(piece.size());
    auto area = p.platform.data_bytes(seg.send_offset, send_area_size);
    std::memcpy(area.data(), piece.data(), piece.size());
    d.input_block.ax = make_word(0x13, 0x04);
    d.input_block.bx = handle;
    d.input_block.es = seg.segment;
    d.input_block.di = seg.send_offset;
    d.input_block.cx = static_cast<std::uint16_t>(piece.size());
    d.input_block.dx = static_cast<std::uint16_t>(d.timeout_ticks);
    if (!driver_reachable(p)) {
      d.last_error = driver_error::err_badcall;
      return;
    }
    driver_call(p);
    record_error(p);
    driver_poll(p);
  } while (!data.empty());
}

int tcp_status(Program& p, std::uint16_t handle) {
  DriverState& d = p.driver;
  d.input_block.ax = make_word(0x14, 0x00);
  d.input_block.bx = handle;
  if (!driver_reachable(p)) {
    d.last_error = driver_error::err_badcall;
    return connection_state::gone;
  }
  driver_call(p);
  const int state = high_byte(d.output_block.dx);
  record_error(p);
  return state;
}

}  // namespace kestrel
