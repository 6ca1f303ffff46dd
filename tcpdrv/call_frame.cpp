// The call frame shared by every driver operation, the housekeeping call, the
// time-out and detection.
#include "tcpdrv/call_frame.h"

#include <cmath>

#include "session/program.h"
#include "tcpdrv/byte_order.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

std::uint16_t make_word(std::uint8_t ah, std::uint8_t al) {
  return static_cast<std::uint16_t>(ah * 256 + al);
}

bool driver_reachable(const Program& p) { return p.driver.driver_vector != 0; }

void driver_call(Program& p) {
  DriverState& d = p.driver;
  p.platform.software_interrupt(static_cast<std::uint8_t>(d.driver_vector), d.input_block,
                                d.output_block);
}

void record_error(Program& p) { p.driver.last_error = low_byte(p.driver.output_block.dx); }

void driver_poll(Program& p) {
  DriverState& d = p.driver;
  d.input_block.ax = make_word(0x02, 0x00);
  d.input_block.dx = 0;
  if (!driver_reachable(p)) {
    d.last_error = driver_error::err_badcall;
    return;
  }
  driver_call(p);
  record_error(p);
}

void set_timeout(Program& p, std::int16_t seconds) {
  // seconds x 18.2 with 18.2 as the single-precision value, formed exactly and
  // rounded down; for 0..1800 this is seconds x 182 / 10 in integers.
  const double ticks = static_cast<double>(seconds) * static_cast<double>(18.2f);
  p.driver.timeout_ticks = static_cast<std::int16_t>(std::floor(ticks));
}

std::uint16_t driver_detect(Program& p, std::uint8_t vector) {
  DriverState& d = p.driver;
  if (vector == 0) vector = default_driver_vector;
  d.input_block.ax = make_word(0x00, 0xFF);
  p.platform.software_interrupt(vector, d.input_block, d.output_block);
  if (d.output_block.ax != 0) {
    d.driver_present = 0;
    return 0;
  }
  d.driver_present = 1;
  d.driver_vector = vector;

  const std::uint16_t es = d.output_block.es;
  const std::uint16_t di = d.output_block.di;
  auto byte = [&](int n) -> std::uint32_t {
    return p.platform.read_far_byte(es, static_cast<std::uint16_t>(di + n));
  };
  auto long_at = [&](int n) {
    return static_cast<std::int32_t>(byte(n) | byte(n + 1) << 8 | byte(n + 2) << 16 | byte(n + 3) << 24);
  };
  auto word_at = [&](int n) { return static_cast<std::int16_t>(byte(n) | byte(n + 1) << 8); };
  DriverInfo& info = d.info;
  info.info_long_0 = long_at(0);
  info.info_long_4 = long_at(4);
  info.info_long_8 = long_at(8);
  info.info_long_12 = long_at(12);
  info.info_long_16 = long_at(16);
  info.info_word_20 = word_at(20);
  info.info_byte_22 = static_cast<std::int16_t>(byte(22));
  info.info_byte_23 = static_cast<std::int16_t>(byte(23));
  info.info_word_26 = word_at(26);
  info.info_word_28 = word_at(28);

  for (int n = 0; n < 256; ++n) {
    if (byte(32 + n) == 0xFF) {
      info.info_text.fill(' ');
      for (int i = 0; i < n; ++i) info.info_text[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(byte(32 + i));
      info.info_text_length = static_cast<std::int16_t>(n);
      break;
    }
  }
  record_error(p);
  return 1;
}

}  // namespace kestrel
