// The interface of the resident TCP/IP driver behind its software interrupt,
// written once: the program's driver client and the emulated driver both
// include this, so a wrong value cannot hide in a second copy.
//
// Registers: AX holds the function (AH the code, AL the sub-code); errors come
// back in DL (0: none), connection states in DH. Besides registers the driver
// shows two records in its own segment, reached through far memory.
// Multi-byte fields are little-endian; IPv4 addresses are four bytes in dotted
// order (the first at the lowest offset).
#pragma once

#include <cstdint>

namespace kestrel::tcp_driver {

inline constexpr std::uint8_t default_vector = 0x61;

// AX of each function.
namespace function {
inline constexpr std::uint16_t detect = 0x00FF;
inline constexpr std::uint16_t unload = 0x0100;
inline constexpr std::uint16_t housekeeping = 0x0200;
inline constexpr std::uint16_t active_open = 0x1000;
inline constexpr std::uint16_t passive_open = 0x1001;
inline constexpr std::uint16_t close = 0x1101;
inline constexpr std::uint16_t read = 0x1201;
// A write takes all CX bytes or, when the driver has no room for them, none
// (DL err_timeout): a message is never cut, and the program may try it again.
inline constexpr std::uint16_t write = 0x1304;
inline constexpr std::uint16_t status = 0x1400;
// Further functions of this driver: the IPv4 address of a host name, looked
// up while the program goes on. The start takes the name at ES:DI, CX bytes
// (1-255), and DX ticks for the whole lookup, and returns at once; a new start
// forgets an earlier lookup. The state answers DH opening while the lookup is
// under way, established with the address in DI (bytes 1-2) and SI (bytes
// 3-4) as an active open takes it, or none with DL err_critical for a name
// without an IPv4 address, err_timeout once the ticks ran out, err_badsession
// when no lookup was started.
inline constexpr std::uint16_t name_lookup = 0x2000;
inline constexpr std::uint16_t name_lookup_state = 0x2001;
}  // namespace function

// Error codes in DL.
namespace error {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t err_badcall = 1;     // unknown function
inline constexpr std::uint8_t err_critical = 2;    // the host refused: connect, bind, reset
inline constexpr std::uint8_t err_nohandles = 3;   // every handle is in use
inline constexpr std::uint8_t err_badhandle = 4;   // no such handle
inline constexpr std::uint8_t err_timeout = 5;     // the call's DX ticks ran out
inline constexpr std::uint8_t err_badsession = 6;  // the connection cannot do that now
}  // namespace error

// Connection states in DH.
namespace state {
inline constexpr std::uint8_t none = 0;  // no such connection, failed or reset
inline constexpr std::uint8_t listening = 1;
inline constexpr std::uint8_t opening = 2;  // an active open still under way
inline constexpr std::uint8_t established = 4;
inline constexpr std::uint8_t closed_by_peer = 7;
}  // namespace state

// The configuration record, at ES:DI of the detect call's reply; offsets of
// its fields.
namespace config_record {
inline constexpr std::uint16_t version = 0;            // u32: major x 65536 + minor
inline constexpr std::uint16_t own_address = 4;        // u32: the driver's own address
inline constexpr std::uint16_t netmask = 8;            // u32
inline constexpr std::uint16_t largest_transfer = 12;  // u32: most bytes one read or write takes
inline constexpr std::uint16_t tick_rate = 16;         // u32: the time-out clock, hundredths of Hz
inline constexpr std::uint16_t handles = 20;           // u16: handles it can hold open at once
inline constexpr std::uint16_t vector = 22;            // u8: the interrupt it answers
inline constexpr std::uint16_t flags = 23;             // u8: bit 0, passive opens on loopback only
inline constexpr std::uint16_t handles_in_use = 26;    // u16: at the time of detection
inline constexpr std::uint16_t status_record_size = 28;  // u16: size of one status record
inline constexpr std::uint16_t name = 32;                // the driver's name, ended by one 0xFF
}  // namespace config_record

// A status record, at ES:DI of the status call's reply, one per handle and
// rewritten by each status call; offsets of its fields. Bytes 24 to 31 are free for later fields.
namespace status_record {
inline constexpr std::uint16_t handle = 0;          // u16: 0 for a handle the driver does not know
inline constexpr std::uint16_t state = 2;           // u8: as in DH
inline constexpr std::uint16_t error = 3;           // u8: as in DL
inline constexpr std::uint16_t local_port = 4;      // u16
inline constexpr std::uint16_t peer_address = 6;    // u32: for a passive open, once connected
inline constexpr std::uint16_t peer_port = 10;      // u16
inline constexpr std::uint16_t bytes_waiting = 12;  // u16: received bytes waiting, as in AX
inline constexpr std::uint16_t local_address = 14;  // u32
inline constexpr std::uint16_t open_failure = 18;   // u8: why an active open failed, see below
// u8: 1 once the connection has been open, even when it has gone since (a peer
// that accepted and reset at once); 0 from a driver that does not keep it.
inline constexpr std::uint16_t was_open = 19;
inline constexpr std::uint16_t bytes_unsent = 20;  // u32: written bytes still in the send queue
inline constexpr std::uint16_t size = 32;
}  // namespace status_record

// Why an active open failed, in the status record. It stays with the handle
// until it is closed, so it outlives the error code in DL, which the next call
// (the housekeeping call, say) replaces. A driver that keeps no reason leaves
// the byte 0.
namespace open_failure {
inline constexpr std::uint8_t none = 0;         // the open has not failed, or no reason is known
inline constexpr std::uint8_t refused = 1;      // nothing listens on the port
inline constexpr std::uint8_t timed_out = 2;    // no answer within the call's DX ticks
inline constexpr std::uint8_t unreachable = 3;  // no route to the network or host
inline constexpr std::uint8_t other = 4;        // any other refusal by the host
}  // namespace open_failure

}  // namespace kestrel::tcp_driver
