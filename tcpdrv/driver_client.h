// The program's calls into the resident TCP/IP driver. Every call goes through
// one call frame: write ax and the words the operation names (the others keep
// what an earlier call left), issue the interrupt, record the error code from
// the low byte of dx, and for most operations follow with the housekeeping
// call, which replaces output_block and last_error again.
//
// While no driver has ever been detected (driver_vector 0) the connection
// operations make no interrupt call at all: vector 0 is no driver's. They
// still write their input words (and the housekeeping call's ax and dx), but
// output_block keeps its words: status reports state 0, reads return nothing,
// writes are dropped, opens return handle 0, the count of waiting bytes is 0,
// and last_error holds err_badcall. driver_unload then makes no call either
// and records nothing. After driver_unload calls still go to the same vector.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct Program;

// ah x 256 + al.
std::uint16_t make_word(std::uint8_t ah, std::uint8_t al);

// The housekeeping call: ax 0x0200, dx 0; records last_error.
void driver_poll(Program& p);
// timeout_ticks = seconds x 18.2 rounded down (5 -> 91).
void set_timeout(Program& p, std::int16_t seconds);
// Probes the vector (0 stands for 0x61); 1 when a driver answered (ax 0), else 0.
// On success records the vector and copies the configuration record into DriverInfo.
std::uint16_t driver_detect(Program& p, std::uint8_t vector);

// Active open to a dotted-quad host; returns the driver's handle (output bx).
std::uint16_t tcp_open(Program& p, BytesView host, std::uint16_t port);
void tcp_close(Program& p, std::uint16_t handle);

// One read of at most 4096 bytes into receive_area. The result views
// receive_area and stays valid until the next read; empty means nothing waits.
BytesView tcp_get(Program& p, std::uint16_t handle);
// Sends all of data, in driver writes of at most 1500 bytes through send_area.
// False when a write was refused for want of room in the driver (err_timeout:
// none of its bytes was taken); the writes after it are then not made, so the
// caller may send the same data again later.
bool tcp_put(Program& p, std::uint16_t handle, BytesView data);
// The connection's state (output dh); 0 and 7 mean it is gone. No housekeeping follows.
int tcp_status(Program& p, std::uint16_t handle);
// Bytes written that the driver still holds to send, from the record of the
// latest status call (0 from a driver that keeps no count, or none reached).
std::uint32_t tcp_unsent(Program& p);

// Why the open of the handle failed, from its status record after one status
// call; open_failure::none when the driver gives no reason.
std::uint8_t tcp_open_failure(Program& p, std::uint16_t handle);
// Whether the driver says the connection has been open at some time (its
// status record's was_open byte, after a status call); false from a driver
// that does not keep it.
bool tcp_was_open(Program& p, std::uint16_t handle);

// A further function of this driver, used only for a server given by name:
// starts the lookup of the name's IPv4 address (at most 255 bytes, through
// send_area), to be given up after timeout_ticks. Returns at once; records
// last_error; no housekeeping follows.
void tcp_lookup_name(Program& p, BytesView name);
// How that lookup stands: connection_state::opening while under way,
// established with address set to its dotted-quad text, none when it failed
// (last_error err_critical: the name has no IPv4 address; err_timeout).
int tcp_lookup_state(Program& p, Bytes& address);

// Operations the program itself does not call, kept for any user of the client.
std::uint16_t tcp_listen(Program& p, std::uint16_t port);
// The status call's count of waiting bytes (its output ax).
std::uint16_t tcp_available(Program& p, std::uint16_t handle);
// The peer's dotted-quad address in state 4, else "0.0.0.0".
Bytes tcp_peer(Program& p, std::uint16_t handle);
void driver_unload(Program& p);
void clear_input_block(Program& p);
// The ten words of output_block, one console line each.
void print_registers(Program& p);
// "ERROR CODE n!!! " and, for codes 1-6, the code's name on the same line.
void print_last_error(Program& p);

// "err_badcall" ... "err_badsession" for codes 1-6; empty for any other code.
BytesView driver_error_name(std::uint16_t code);
// One line of print_registers: label, number_text of the signed word, " (",
// upper-case hex without leading zeros, "h)".
Bytes register_line(BytesView label, std::uint16_t word);

}  // namespace kestrel
