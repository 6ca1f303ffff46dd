#include "session/unattended.h"

#include <string>

#include "program/program.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

constexpr float picture_limit_seconds = 30.0f;
constexpr float seconds_per_day = 86400.0f;

}  // namespace

bool plays_file(const Program& p) {
  return p.settings.switches.on("/PLAY");
}

bool ends_at_first_picture(const Program& p) {
  return p.settings.switches.on("/SNAPSHOT") && !plays_file(p);
}

bool asks_nothing(const Program& p) {
  return plays_file(p) || ends_at_first_picture(p);
}

void start_picture_clock(Program& p) {
  p.session.picture_clock_start = p.platform.clock_seconds();
}

void end_if_picture_late(Program& p) {
  if (!ends_at_first_picture(p) || p.display.coverage.complete) return;
  const float start = p.session.picture_clock_start;
  const float now = p.platform.clock_seconds();
  // The clock starts again from 0 at midnight.
  const float elapsed = now >= start ? now - start : seconds_per_day - start + now;
  if (elapsed <= picture_limit_seconds) return;
  tcp_close(p, p.session.connection_handle);
  p.platform.set_text_mode();
  p.platform.print_line("No complete picture came within 30 seconds.");
  end_program(p.platform, 1);
}

void first_picture_in(Program& p) {
  if (p.settings.switches.on("/EOF")) p.platform.picture_complete();
  if (!ends_at_first_picture(p)) return;
  tcp_close(p, p.session.connection_handle);
  end_program(p.platform);
}

void take_recorded_pixel_format(Program& p, BytesView format) {
  const auto at = [format](std::size_t i) { return static_cast<std::uint8_t>(byte_at(format, i)); };
  const auto u16_at = [&at](std::size_t i) { return at(i) << 8 | at(i + 1); };
  const bool true_colour = at(3) != 0;
  const int bits = at(0);
  const bool eight_bit = true_colour && bits == 8;
  // The format the viewer was designed to announce, and the one "/COLOR" asks for.
  const bool designed = eight_bit && u16_at(4) == 256 && u16_at(6) == 256 && u16_at(8) == 256 &&
                        at(10) == 0 && at(11) == 1 && at(12) == 0;
  const bool bgr233 = eight_bit && u16_at(4) == 7 && u16_at(6) == 7 && u16_at(8) == 3 &&
                      at(10) == 0 && at(11) == 3 && at(12) == 6;
  if (designed || bgr233) {
    p.session.true_colour = bgr233;
    return;
  }
  tcp_close(p, p.session.connection_handle);
  p.platform.set_text_mode();
  p.platform.print_line("The recording's pixel format (" + std::to_string(bits) + " bits, " +
                        (true_colour ? "true colour" : "a colour map") +
                        ") is not one this viewer shows.");
  end_program(p.platform, 1);
}

}  // namespace kestrel
