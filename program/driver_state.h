// The driver client's module state: one pair of register blocks, the vector
// that reaches the driver, the time-out the calls carry, the latest error
// code and the driver's configuration as detection found it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/tcp_driver.h"
#include "platform/types.h"

namespace kestrel {

// The client's names for the driver's codes, which are defined once with the
// driver's interface.
namespace driver_function = tcp_driver::function;
namespace driver_error = tcp_driver::error;
namespace connection_state = tcp_driver::state;
inline constexpr std::uint8_t default_driver_vector = tcp_driver::default_vector;

// The driver's configuration record as detection copied it, field by field in
// the record's order (tcp_driver::config_record says what each one holds).
struct DriverInfo {
  std::int32_t info_long_0 = 0;               // version
  std::int32_t info_long_4 = 0;               // the driver's own address
  std::int32_t info_long_8 = 0;               // its netmask
  std::int32_t info_long_12 = 0;              // the largest transfer
  std::array<std::uint8_t, 256> info_text{};  // its name, blank-filled once a text was read
  std::int16_t info_text_length = 0;
  std::int32_t info_long_16 = 0;  // the time-out clock's rate
  std::int16_t info_word_20 = 0;  // handles it can hold
  std::int16_t info_byte_22 = 0;  // the vector it answers
  std::int16_t info_byte_23 = 0;  // flags
  std::int16_t info_word_26 = 0;  // handles in use
  std::int16_t info_word_28 = 0;  // size of a status record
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

}  // namespace kestrel
