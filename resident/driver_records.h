// What the emulated resident driver shows the program besides registers: its
// function codes, error codes and connection states, and the layout of the two
// records it keeps in its own segment. Multi-byte fields are little-endian;
// IPv4 addresses are four bytes in dotted order (b1 at the lowest offset).
//
// Configuration record (at the driver's segment, offset config_offset):
//   +0   u32  driver version, major x 65536 + minor: 0x00010000 (1.0)
//   +4   u32  the driver's own address, 127.0.0.1
//   +8   u32  its netmask, 255.0.0.0
//   +12  u32  the largest byte count one read or write takes: 65535
//   +16  u32  the clock that time-outs count in, hundredths of Hz: 1820
//   +20  u16  handles the driver can hold open at once: 16
//   +22  u8   the interrupt vector it answers: 0x61
//   +23  u8   flags: bit 0 set, passive opens listen on 127.0.0.1 only
//   +24  u16  0
//   +26  u16  handles in use when the record was written (at detection)
//   +28  u16  size of one status record: 32
//   +30  u16  0
//   +32  the driver's name, ended by one 0xFF byte
//
// Status record (one per handle, rewritten by each status call):
//   +0   u16  the handle (0 for a handle the driver does not know)
//   +2   u8   state, as in DH
//   +3   u8   error code, as in DL
//   +4   u16  local port
//   +6   u32  peer address (for a passive open, once a peer has connected)
//   +10  u16  peer port
//   +12  u16  received bytes waiting, as in AX
//   +14  u32  local address
//   +18  u8   why an active open failed, as in open_failure (0 while none has)
//   +19..+31  0
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrel::resident {

// AX of each function: AH the code, AL the sub-code.
namespace function {
inline constexpr std::uint16_t detect = 0x00FF;
inline constexpr std::uint16_t unload = 0x0100;
inline constexpr std::uint16_t housekeeping = 0x0200;
inline constexpr std::uint16_t active_open = 0x1000;
inline constexpr std::uint16_t passive_open = 0x1001;
inline constexpr std::uint16_t close = 0x1101;
inline constexpr std::uint16_t read = 0x1201;
inline constexpr std::uint16_t write = 0x1304;
inline constexpr std::uint16_t status = 0x1400;
}  // namespace function

// Error codes returned in DL; 0 means the call went well.
namespace error {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t err_badcall = 1;     // unknown function
inline constexpr std::uint8_t err_critical = 2;    // the host refused: connect, bind, reset
inline constexpr std::uint8_t err_nohandles = 3;   // every handle is in use
inline constexpr std::uint8_t err_badhandle = 4;   // no such handle
inline constexpr std::uint8_t err_timeout = 5;     // the call's DX ticks ran out
inline constexpr std::uint8_t err_badsession = 6;  // the connection cannot do that now
}  // namespace error

// Connection states returned in DH.
namespace state {
inline constexpr std::uint8_t none = 0;  // no such connection, failed or reset
inline constexpr std::uint8_t listening = 1;
inline constexpr std::uint8_t opening = 2;  // an active open still under way
inline constexpr std::uint8_t established = 4;
inline constexpr std::uint8_t closed_by_peer = 7;
}  // namespace state

// Why an active open failed, in byte 18 of the status record. It stays with
// the handle until it is closed, so it outlives the error code in DL, which
// the next call (the housekeeping call, say) replaces.
namespace open_failure {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t refused = 1;      // nothing listens on the port
inline constexpr std::uint8_t timed_out = 2;    // no answer within the call's DX ticks
inline constexpr std::uint8_t unreachable = 3;  // no route to the network or host
inline constexpr std::uint8_t other = 4;        // any other refusal by the host
}  // namespace open_failure

inline constexpr std::string_view driver_name = "KESTREL resident TCP/IP driver (host sockets)";
inline constexpr std::uint32_t driver_version = 0x00010000;
inline constexpr std::uint8_t driver_vector = 0x61;
inline constexpr std::uint16_t max_handles = 16;
inline constexpr std::uint32_t largest_transfer = 0xFFFF;
inline constexpr std::uint32_t tick_rate_centihertz = 1820;

inline constexpr std::uint16_t config_offset = 0x0000;
// The status record of handle h lies at status_offset + h x status_record_size;
// slot 0 answers for handles the driver does not know.
inline constexpr std::uint16_t status_offset = 0x0200;
inline constexpr std::uint16_t status_record_size = 32;
inline constexpr std::uint16_t status_open_failure = 18;  // offset in the status record

}  // namespace kestrel::resident
