// Driver operations the program itself does not call, and the console
// diagnostics of a driver call.
#include <algorithm>
#include <array>
#include <string>

#include "program/program.h"
#include "tcpdrv/byte_order.h"
#include "tcpdrv/call_frame.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

// Takes the port in bx, where tcp_open passes it in cx, and zeroes cx, si and di so that no words
// of an earlier call go out in them.
std::uint16_t tcp_listen(Program& p, std::uint16_t port) {
  DriverState& d = p.driver;
  d.input_block.ax = driver_function::passive_open;
  d.input_block.bx = port;
  d.input_block.cx = 0;
  d.input_block.dx = timeout_word(p);
  d.input_block.si = 0;
  d.input_block.di = 0;
  const bool called = driver_call(p);
  // The handle must be copied before driver_poll, whose own reply overwrites output_block.
  const std::uint16_t handle = called ? d.output_block.bx : 0;
  record_error(p, called);
  driver_poll(p);
  return handle;
}

void tcp_lookup_name(Program& p, BytesView name) {
  DriverState& d = p.driver;
  const DataSegment seg = p.platform.data_segment();
  // Bytes past the 255th are dropped without an error. The name overwrites the start of the send
  // area that tcp_put also fills.
  const BytesView piece = name.substr(0, 255);
  auto area = p.platform.data_bytes(seg.send_offset, send_area_size);
  std::copy(piece.begin(), piece.end(), area.begin());
  d.input_block.ax = driver_function::name_lookup;
  d.input_block.es = seg.segment;
  d.input_block.di = seg.send_offset;
  d.input_block.cx = static_cast<std::uint16_t>(piece.size());
  d.input_block.dx = timeout_word(p);
  record_error(p, driver_call(p));
}

// The caller's address changes only in the established state; otherwise it keeps its old text.
int tcp_lookup_state(Program& p, Bytes& address) {
  DriverState& d = p.driver;
  d.input_block.ax = driver_function::name_lookup_state;
  const bool called = driver_call(p);
  record_error(p, called);
  const int state = called ? high_byte(d.output_block.dx) : connection_state::none;
  if (state == connection_state::established) {
    const RegisterBlock& r = d.output_block;
    address.clear();
    const std::array<std::uint8_t, 4> bytes = {low_byte(r.di), high_byte(r.di), low_byte(r.si),
                                               high_byte(r.si)};
    for (const std::uint8_t byte : bytes) {
      // The dot test relies on the clear above: an empty string means the first number is still to
      // come.
      if (!address.empty()) address += '.';
      address += std::to_string(byte);
    }
  }
  return state;
}

// Works because tcp_status makes no housekeeping call, so output ax is still the status reply.
std::uint16_t tcp_available(Program& p, std::uint16_t handle) {
  tcp_status(p, handle);
  // The count is the status call's output ax; with no driver ever detected
  // there was no call and the count is 0 (last_error says err_badcall).
  if (!driver_reachable(p)) return 0;
  record_error(p, true);  // again, from the same output dx
  return p.driver.output_block.ax;
}

Bytes tcp_peer(Program& p, std::uint16_t handle) {
  if (tcp_status(p, handle) != connection_state::established) return "0.0.0.0";
  // es:di still points at the status record here; a driver_poll in between would replace both
  // words.
  const std::uint32_t address = output_record_value(p, tcp_driver::status_record::peer_address, 4);
  return bytes_to_ip(static_cast<std::int32_t>(address));
}

void driver_unload(Program& p) {
  DriverState& d = p.driver;
  d.input_block.ax = driver_function::unload;
  // Nothing is recorded: with no driver ever detected no call is made, and
  // last_error keeps its value then too.
  if (driver_reachable(p)) driver_call(p);
  // Only this flag is cleared. driver_vector stays, so driver_reachable remains true after an
  // unload.
  d.driver_present = 0;
}

// Drops the words earlier calls left behind, which later operations would otherwise send again,
// such as dx in tcp_status.
void clear_input_block(Program& p) {
  p.driver.input_block = RegisterBlock{};
}

BytesView driver_error_name(std::uint16_t code) {
  static constexpr std::array<BytesView, 6> names = {"err_badcall",   "err_critical",
                                                     "err_nohandles", "err_badhandle",
                                                     "err_timeout",   "err_badsession"};
  // The range test comes first, so code 0 never reaches the index code - 1.
  return code >= 1 && code <= names.size() ? names[code - 1] : BytesView{};
}

Bytes register_line(BytesView label, std::uint16_t word) {
  static constexpr char hex[] = "0123456789ABCDEF";
  Bytes digits;
  std::uint16_t rest = word;
  // The body runs once even for 0, giving "0". For 420 the digits come as 4, A, 1, each put in
  // front: "1A4".
  do {
    digits.insert(digits.begin(), hex[rest % 16]);
    rest = static_cast<std::uint16_t>(rest / 16);
  } while (rest != 0);
  // The same word appears signed and unsigned: 0xFFFF is -1 in decimal but FFFF in hex.
  return Bytes(label) + number_text(static_cast<std::int16_t>(word)) + " (" + digits + "h)";
}

// After an operation that ends in driver_poll, these are the housekeeping reply's words, not the
// operation's.
void print_registers(Program& p) {
  const RegisterBlock& r = p.driver.output_block;
  const std::array<std::pair<BytesView, std::uint16_t>, 10> words = {{
      {"   ax:", r.ax},
      {"   bx:", r.bx},
      {"   cx:", r.cx},
      {"   dx:", r.dx},
      {"   bp:", r.bp},
      {"   si:", r.si},
      {"   di:", r.di},
      {"flags:", r.flags},
      {"   ds:", r.ds},
      {"   es:", r.es},
  }};
  for (const auto& [label, word] : words)
    p.platform.print_line(register_line(label, word));
}

void print_last_error(Program& p) {
  const std::uint16_t code = p.driver.last_error;
  p.platform.print_text("ERROR CODE" + number_text(code) + "!!! ");
  const BytesView name = driver_error_name(code);
  if (!name.empty()) p.platform.print_line(name);
}

}  // namespace kestrel
