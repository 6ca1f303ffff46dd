// The driver client's module state: one pair of register blocks, the vector
// that reaches the driver, the time-out the calls carry, the latest error
// code and the driver's configuration as detection found it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/types.h"

namespace kestrel {

// The driver's configuration record as detection copied it.
struct DriverInfo {
  std::int32_t info_long_0 = 0;
  std::int32_t info_long_4 = 0;
  std::int32_t info_long_8 = 0;
  std::int32_t info_long_12 = 0;
  std::array<std::uint8_t, 256> info_text{};  // blank-filled once a text was read
  std::int16_t info_text_length = 0;
  std::int32_t info_long_16 = 0;
  std::int16_t info_word_20 = 0;
  std::int16_t info_byte_22 = 0;
  std::int16_t info_byte_23 = 0;
  std::int16_t info_word_26 = 0;
  std::int16_t info_word_28 = 0;
};

struct DriverState {
  RegisterBlock input_block;   // words not written by a call keep an earlier call's value
  RegisterBlock output_block;  // all ten words of the latest reply
  std::uint16_t driver_present = 0;
  std::uint16_t driver_vector = 0;  // 0 until a detection succeeds: no driver's vector
  std::uint16_t last_error = 0;
  std::int16_t timeout_ticks = 0;
  DriverInfo info;
};

// Driver function codes (AH, AL packed as one word).
namespace driver_function {
inline constexpr std::uint16_t detect = 0x00FF;
inline constexpr std::uint16_t unload = 0x0100;
inline constexpr std::uint16_t housekeeping = 0x0200;
inline constexpr std::uint16_t active_open = 0x1000;
inline constexpr std::uint16_t passive_open = 0x1001;
inline constexpr std::uint16_t close = 0x1101;
inline constexpr std::uint16_t read = 0x1201;
inline constexpr std::uint16_t write = 0x1304;
inline constexpr std::uint16_t status = 0x1400;
}  // namespace driver_function

// The driver's error codes in DL.
namespace driver_error {
inline constexpr std::uint16_t err_badcall = 1;
inline constexpr std::uint16_t err_critical = 2;
inline constexpr std::uint16_t err_nohandles = 3;
inline constexpr std::uint16_t err_badhandle = 4;
inline constexpr std::uint16_t err_timeout = 5;
inline constexpr std::uint16_t err_badsession = 6;
}  // namespace driver_error

// Connection states in DH that the program relies on.
namespace connection_state {
inline constexpr int gone = 0;
inline constexpr int established = 4;
inline constexpr int closed_by_peer = 7;
}  // namespace connection_state

// Why an active open failed, in byte 18 of the connection's status record
// (0 when the driver gives no reason, or none arose).
namespace open_failure {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t refused = 1;
inline constexpr std::uint8_t timed_out = 2;
inline constexpr std::uint8_t unreachable = 3;
inline constexpr std::uint8_t other = 4;
}  // namespace open_failure

namespace status_record {
inline constexpr std::uint16_t open_failure = 18;  // u8
}  // namespace status_record

inline constexpr std::uint8_t default_driver_vector = 0x61;

}  // namespace kestrel
