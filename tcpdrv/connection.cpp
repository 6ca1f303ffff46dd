// Opening, closing, reading, writing and the status query.
// Each operation writes ax and exactly the words it needs; every other word
// of input_block goes out as an earlier call left it, as the driver expects.
#include <algorithm>

#include "program/program.h"
#include "tcpdrv/byte_order.h"
#include "tcpdrv/call_frame.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

// Byte i of the address; a byte the string does not have cannot be taken.
std::uint16_t address_byte(BytesView address, std::size_t i) {
  if (i >= address.size()) raise_fault(FaultKind::illegal_function_call);
  return byte_at(address, i);
}

}  // namespace

std::uint16_t tcp_open(Program& p, BytesView host, std::uint16_t port) {
  DriverState& d = p.driver;
  // Each address byte is a step of its own inside ip_to_bytes.
  const Bytes address = ip_to_bytes(p.guard, host);
  d.input_block.ax = driver_function::active_open;
  d.input_block.bx = 0;
  d.input_block.cx = port;
  d.input_block.dx = timeout_word(p);
  // A missing byte faults here, before any driver call; with faults
  // skipped the word keeps what an earlier call left in it.
  step(p.guard, [&] {
    d.input_block.di =
        static_cast<std::uint16_t>(address_byte(address, 0) + 256 * address_byte(address, 1));
  });
  step(p.guard, [&] {
    d.input_block.si =
        static_cast<std::uint16_t>(address_byte(address, 2) + 256 * address_byte(address, 3));
  });
  const bool called = driver_call(p);
  const std::uint16_t handle = called ? d.output_block.bx : 0;
  record_error(p, called);
  driver_poll(p);
  return handle;
}

void tcp_close(Program& p, std::uint16_t handle) {
  DriverState& d = p.driver;
  d.input_block.ax = driver_function::close;
  d.input_block.bx = handle;
  d.input_block.dx = timeout_word(p);
  const bool called = driver_call(p);
  record_error(p, called);
  driver_poll(p);
}

BytesView tcp_get(Program& p, std::uint16_t handle) {
  DriverState& d = p.driver;
  const DataSegment seg = p.platform.data_segment();
  d.input_block.ax = driver_function::read;
  d.input_block.bx = handle;
  d.input_block.es = seg.segment;
  d.input_block.di = seg.receive_offset;
  d.input_block.cx = receive_area_size;
  d.input_block.dx = timeout_word(p);
  const bool called = driver_call(p);
  BytesView result;
  if (called) {
    step(p.guard, [&] {
      const auto n = static_cast<std::int16_t>(d.output_block.ax);
      if (n < 0) raise_fault(FaultKind::illegal_function_call);
      const auto length = std::min<std::size_t>(static_cast<std::size_t>(n), receive_area_size);
      auto area = p.platform.data_bytes(seg.receive_offset, receive_area_size);
      result = BytesView(reinterpret_cast<const char*>(area.data()), length);
    });
  }
  record_error(p, called);
  driver_poll(p);
  return result;
}

void tcp_put(Program& p, std::uint16_t handle, BytesView data) {
  DriverState& d = p.driver;
  const DataSegment seg = p.platform.data_segment();
  // Longer data goes out in successive writes of at most one area each, so
  // that no byte is lost; an empty string is one write with cx 0.
  do {
    const BytesView piece = data.substr(0, send_area_size);
    data.remove_prefix(piece.size());
    auto area = p.platform.data_bytes(seg.send_offset, send_area_size);
    std::copy(piece.begin(), piece.end(), area.begin());
    d.input_block.ax = driver_function::write;
    d.input_block.bx = handle;
    d.input_block.es = seg.segment;
    d.input_block.di = seg.send_offset;
    d.input_block.cx = static_cast<std::uint16_t>(piece.size());
    d.input_block.dx = timeout_word(p);
    const bool called = driver_call(p);
    record_error(p, called);
    driver_poll(p);
  } while (!data.empty());
}

int tcp_status(Program& p, std::uint16_t handle) {
  DriverState& d = p.driver;
  d.input_block.ax = driver_function::status;
  d.input_block.bx = handle;
  // dx is not written: it goes out as the previous call left it.
  const bool called = driver_call(p);
  const int state = called ? high_byte(d.output_block.dx) : connection_state::none;
  record_error(p, called);
  return state;
}

}  // namespace kestrel
