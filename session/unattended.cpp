/*
 * Decides from the switches whether a run needs anyone at the keyboard, and ends such a run by
 * itself. The start-up sequence stores the clock in the session before connecting; the lateness
 * check measures against it until the display's coverage is complete, and the first whole picture
 * closes the connection and ends a snapshot. For a played file, the recorded pixel format instead
 * sets how the display reads the pixels.
 */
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
  // "/PLAY" wins when both switches are given: the playback then neither stops at its first
  // picture nor has a time limit.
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
  // Started at 86390 and now at 5, elapsed is 86400 - 86390 + 5 = 15, so the run goes on; exactly
  // 30 still passes.
  if (elapsed <= picture_limit_seconds) return;
  tcp_close(p, p.session.connection_handle);
  p.platform.set_text_mode();
  p.platform.print_line("No complete picture came within 30 seconds.");
  end_program(p.platform, 1);
}

void first_picture_in(Program& p) {
  const bool snapshot = ends_at_first_picture(p);
  // The platform must be told before end_program below, which does not come back.
  if (p.settings.switches.on("/EOF") || snapshot) p.platform.picture_complete();
  if (!snapshot) return;
  tcp_close(p, p.session.connection_handle);
  end_program(p.platform);
}

void take_recorded_pixel_format(Program& p, BytesView format) {
  const auto at = [format](std::size_t i) { return static_cast<std::uint8_t>(byte_at(format, i)); };
  const auto u16_at = [&at](std::size_t i) {
    // High byte first: bytes 1 and 0 give 256.
    return static_cast<std::uint16_t>(at(i) << 8 | at(i + 1));
  };
  PixelFormatFields f;
  f.bits_per_pixel = at(0);
  f.depth = at(1);
  f.big_endian = at(2) != 0;
  f.true_colour = at(3) != 0;
  f.red_max = u16_at(4);
  f.green_max = u16_at(6);
  f.blue_max = u16_at(8);
  f.red_shift = at(10);
  f.green_shift = at(11);
  f.blue_shift = at(12);
  const bool eight_bit_true_colour = f.true_colour && f.bits_per_pixel == 8;
  // The format the viewer was designed to announce, and the one "/COLOR"
  // asks for, are shown by their own rules.
  const bool designed = eight_bit_true_colour && f.red_max == 256 && f.green_max == 256 &&
                        f.blue_max == 256 && f.red_shift == 0 && f.green_shift == 1 &&
                        f.blue_shift == 0;
  const bool bgr233 = eight_bit_true_colour && f.red_max == 7 && f.green_max == 7 &&
                      f.blue_max == 3 && f.red_shift == 0 && f.green_shift == 3 &&
                      f.blue_shift == 6;
  // These two leave follows_played_format untouched; true_colour alone tells them apart, true for
  // the 7-7-3 maxima.
  if (designed || bgr233) {
    p.session.true_colour = bgr233;
    return;
  }
  const int bits = f.bits_per_pixel;
  // A colour map is taken only at 8 bits; depth and byte order play no part in the choice.
  const bool shown = f.true_colour ? bits == 8 || bits == 16 || bits == 32 : bits == 8;
  if (shown) {
    p.display.follows_played_format = true;
    p.display.played_format = f;
    return;
  }
  tcp_close(p, p.session.connection_handle);
  p.platform.set_text_mode();
  p.platform.print_line("The recording's pixel format (" + std::to_string(bits) + " bits, " +
                        (f.true_colour ? "true colour" : "a colour map") +
                        ") is not one this viewer shows.");
  end_program(p.platform, 1);
}

}  // namespace kestrel
