// The call frame shared by every driver operation, the housekeeping call, the
// time-out and detection.
#include "tcpdrv/call_frame.h"

#include <array>
#include <cmath>

#include "program/program.h"
#include "tcpdrv/byte_order.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace config_record = tcp_driver::config_record;

std::uint16_t make_word(std::uint8_t ah, std::uint8_t al) {
  return static_cast<std::uint16_t>(ah * 256 + al);
}

bool driver_reachable(const Program& p) {
  return p.driver.driver_vector != 0;
}

bool driver_call(Program& p) {
  DriverState& d = p.driver;
  if (!driver_reachable(p)) {
    d.last_error = driver_error::err_badcall;
    return false;
  }
  p.platform.software_interrupt(static_cast<std::uint8_t>(d.driver_vector), d.input_block,
                                d.output_block);
  return true;
}

void record_error(Program& p, bool called) {
  if (called) p.driver.last_error = low_byte(p.driver.output_block.dx);
}

std::uint32_t output_record_value(Program& p, std::uint16_t offset, int width) {
  const std::uint16_t es = p.driver.output_block.es;
  const std::uint16_t di = p.driver.output_block.di;
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i) {
    const std::uint32_t b =
        p.platform.read_far_byte(es, static_cast<std::uint16_t>(di + offset + i));
    value |= b << (8 * i);
  }
  return value;
}

std::uint16_t timeout_word(const Program& p) {
  return static_cast<std::uint16_t>(p.driver.timeout_ticks);
}

void driver_poll(Program& p) {
  DriverState& d = p.driver;
  d.input_block.ax = driver_function::housekeeping;
  d.input_block.dx = 0;
  const bool called = driver_call(p);
  record_error(p, called);
}

void set_timeout(Program& p, std::int16_t seconds) {
  // seconds x 18.2 with 18.2 as the single-precision value, formed exactly and
  // rounded down; for 0..1800 this is seconds x 182 / 10 in integers. Beyond
  // the signed 16-bit range (not passed) the conversion raises "Overflow" and
  // timeout_ticks keeps its value.
  const double ticks = static_cast<double>(seconds) * static_cast<double>(18.2f);
  step(p.guard,
       [&] { p.driver.timeout_ticks = to_int16(static_cast<std::int64_t>(std::floor(ticks))); });
}

std::uint16_t driver_detect(Program& p, std::uint8_t vector) {
  DriverState& d = p.driver;
  if (vector == 0) vector = default_driver_vector;
  d.input_block.ax = driver_function::detect;
  p.platform.software_interrupt(vector, d.input_block, d.output_block);
  if (d.output_block.ax != 0) {
    d.driver_present = 0;
    return 0;
  }
  d.driver_present = 1;
  d.driver_vector = vector;

  // The configuration record, read once each, in the order of its offsets.
  auto byte = [&](int n) { return output_record_value(p, static_cast<std::uint16_t>(n), 1); };
  auto long_at = [&](int n) {
    return static_cast<std::int32_t>(output_record_value(p, static_cast<std::uint16_t>(n), 4));
  };
  auto word_at = [&](int n) {
    return static_cast<std::int16_t>(output_record_value(p, static_cast<std::uint16_t>(n), 2));
  };
  DriverInfo& info = d.info;
  info.info_long_0 = long_at(config_record::version);
  info.info_long_4 = long_at(config_record::own_address);
  info.info_long_8 = long_at(config_record::netmask);
  info.info_long_12 = long_at(config_record::largest_transfer);
  info.info_long_16 = long_at(config_record::tick_rate);
  info.info_word_20 = word_at(config_record::handles);
  info.info_byte_22 = static_cast<std::int16_t>(byte(config_record::vector));
  info.info_byte_23 = static_cast<std::int16_t>(byte(config_record::flags));
  info.info_word_26 = word_at(config_record::handles_in_use);
  info.info_word_28 = word_at(config_record::status_record_size);

  // The name: each byte once, up to the first 0xFF among 256.
  std::array<std::uint8_t, 256> text{};
  for (int n = 0; n < 256; ++n) {
    const auto b = static_cast<std::uint8_t>(byte(config_record::name + n));
    if (b == 0xFF) {
      for (int i = n; i < 256; ++i)
        text[static_cast<std::size_t>(i)] = ' ';
      info.info_text = text;
      info.info_text_length = static_cast<std::int16_t>(n);
      break;
    }
    text[static_cast<std::size_t>(n)] = b;
  }
  record_error(p, true);
  return 1;
}

}  // namespace kestrel
