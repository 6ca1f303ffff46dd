/*
 * Routes software interrupts to the mouse or TCP/IP driver and gives access to the program's data
 * segment in the far memory that the TCP/IP driver is built on.
 */
#include "host/resident_wiring.h"

#include <algorithm>

#include "platform/bios_keyboard_flags.h"
#include "platform/mouse_interface.h"
#include "platform/tcp_driver.h"

namespace kestrel::host {

// In one shared segment the driver's records and the program's data could overwrite each other.
static_assert(ResidentWiring::data_segment_number != resident::ResidentDriver::segment);
static_assert(ResidentWiring::send_offset + send_area_size <= FarMemory::segment_size);

ResidentWiring::ResidentWiring(bool mouse_attached) : driver_(memory_) {
  memory_.segment(data_segment_number);
  memory_.segment(bios_keyboard_flags::segment);  // the BIOS data area
  mouse_.attach(mouse_attached);
  mouse_.attach_horizontal_wheel(mouse_attached);  // the window's has one
}

bool ResidentWiring::interrupt(std::uint8_t vector, const RegisterBlock& in, RegisterBlock& out) {
  out = in;
  if (vector == mouse::vector) {
    mouse_.interrupt(in, out);
    return false;
  }
  if (vector != driver_vector) return false;  // nothing behind it
  // DS or ES given as 0xFFFF keep their value: the program's data segment.
  RegisterBlock issued = in;
  if (issued.ds == 0xFFFF) issued.ds = data_segment_number;
  if (issued.es == 0xFFFF) issued.es = data_segment_number;
  // The caller sees the filled-in DS and ES, not 0xFFFF, wherever the driver leaves them alone.
  out = issued;
  driver_.interrupt(issued, out);
  return issued.ax == tcp_driver::function::read && out.ax != 0;
}

DataSegment ResidentWiring::data_segment() const {
  return {data_segment_number, receive_offset, static_cast<std::uint16_t>(send_offset)};
}

std::span<std::uint8_t> ResidentWiring::data_bytes(std::uint16_t offset, std::size_t length) {
  auto segment = memory_.segment(data_segment_number);
  // The span is cut at the segment's end: with 65,536 bytes, offset 0xFFF0 and length 64 give 16
  // bytes.
  return segment.subspan(offset, std::min(length, segment.size() - offset));
}

}  // namespace kestrel::host
