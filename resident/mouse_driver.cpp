/*
 * Keeps the state of an emulated mouse and answers the program's interrupt calls from it. The
 * host's side moves the pointer, changes buttons and turns the wheels; interrupt() reads that
 * state and sets the ranges and cursor level. Press and release counts and wheel steps gather
 * between calls and go back to zero when the program reads them. The pointer is kept inside the
 * program's range whichever side changes it.
 */
#include "resident/mouse_driver.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "platform/mouse_interface.h"

namespace kestrel::resident {

namespace {

std::uint16_t word(int v) {
  return static_cast<std::uint16_t>(v);
}

// A range as the program gives it: two signed words in either order.
std::pair<int, int> range_of(std::uint16_t a, std::uint16_t b) {
  // Read as signed words, so 0xFFFF is -1 and not 65535.
  const int first = static_cast<std::int16_t>(a);
  const int second = static_cast<std::int16_t>(b);
  // minmax returns references to the two locals; the return type's plain ints copy them before
  // they go out of scope.
  return std::minmax(first, second);
}

}  // namespace

// Leaves down_ alone: a button held during a reset is still reported as down, and its release is
// counted afterwards.
void MouseDriver::reset() {
  wheel_reporting_ = false;
  cursor_level_ = -1;
  min_x_ = 0;
  max_x_ = screen_width - 1;
  min_y_ = 0;
  max_y_ = screen_height - 1;
  x_ = screen_width / 2;
  y_ = screen_height / 2;
  presses_ = {};
  releases_ = {};
  wheel_ = 0;
  horizontal_wheel_ = 0;
}

void MouseDriver::move_to(int x, int y) {
  // The program's range is applied last, so it wins over the screen's edge: with a range of 100 to
  // 500, 900 becomes 639 and then 500.
  x = std::clamp(std::clamp(x, 0, screen_width - 1), min_x_, max_x_);
  y = std::clamp(std::clamp(y, 0, screen_height - 1), min_y_, max_y_);
  if (x != x_ || y != y_) news_ = true;
  x_ = x;
  y_ = y;
}

void MouseDriver::set_button(int button, bool down, int x, int y) {
  move_to(x, y);
  if (button < 0 || button >= mouse::button::count) return;
  const auto b = static_cast<std::size_t>(button);
  // Without this, a repeated report of the same state would count as another press or release.
  if (down_[b] == down) return;
  down_[b] = down;
  news_ = true;
  Counts& c = down ? presses_[b] : releases_[b];
  if (c.count < 0xFFFF) ++c.count;
  c.x = word(x_);
  c.y = word(y_);
}

void MouseDriver::turn_horizontal_wheel(int steps) {
  if (!horizontal_wheel_present_) return;
  horizontal_wheel_ = std::clamp(horizontal_wheel_ + std::clamp(steps, -256, 256), -128, 127);
}

void MouseDriver::turn_wheel(int steps) {
  // Bounding the steps first keeps the sum from overflowing, and 256 is still enough to cross the
  // whole span from -128 to 127.
  wheel_ = std::clamp(wheel_ + std::clamp(steps, -256, 256), -128, 127);
  if (steps != 0) news_ = true;
}

std::uint16_t MouseDriver::button_bits() const {
  std::uint16_t bits = 0;
  for (std::uint16_t b = 0; b < mouse::button::count; ++b) {
    if (down_[b]) bits |= mouse::bit_of(b);
  }
  return bits;
}

RegisterBlock MouseDriver::information(const RegisterBlock& in, std::array<Counts, 3>& counts) {
  RegisterBlock out = in;
  out.ax = button_bits();
  if (in.bx < mouse::button::count) {
    Counts& c = counts[in.bx];
    out.bx = c.count;
    out.cx = c.x;
    out.dx = c.y;
    // Only the count is cleared; the position of the last press or release stays for later calls.
    c.count = 0;
  } else {
    // A button this mouse does not have: never pressed, and where the pointer is.
    out.bx = 0;
    out.cx = word(x_);
    out.dx = word(y_);
  }
  return out;
}

void MouseDriver::interrupt(const RegisterBlock& in, RegisterBlock& out) {
  out = in;
  if (!present_) return;  // nothing behind the vector
  switch (in.ax) {
    case mouse::function::reset:
      reset();
      reset_by_program_ = true;
      out.ax = mouse::present;
      out.bx = buttons;
      break;
    case mouse::function::show_cursor:
      // Capped at 0, so extra shows do not pile up and one hide is enough to hide a visible
      // cursor.
      cursor_level_ = std::min(cursor_level_ + 1, 0);
      break;
    case mouse::function::hide_cursor:
      cursor_level_ = std::max(cursor_level_ - 1, -32768);
      break;
    case mouse::function::position: {
      std::uint16_t bits = button_bits();
      // The wheel travels as a signed byte in the high half of BX: -2 becomes 0xFE00. The mask
      // keeps the sign bits out of the shift.
      if (wheel_reporting_) bits |= static_cast<std::uint16_t>((wheel_ & 0xFF) << 8);
      out.bx = bits;
      out.cx = word(x_);
      out.dx = word(y_);
      wheel_ = 0;
      news_ = false;  // the program has seen where it is
      break;
    }
    case mouse::function::press_information:
      out = information(in, presses_);
      break;
    case mouse::function::release_information:
      out = information(in, releases_);
      break;
    case mouse::function::horizontal_range:
      std::tie(min_x_, max_x_) = range_of(in.cx, in.dx);
      x_ = std::clamp(x_, min_x_, max_x_);
      break;
    case mouse::function::vertical_range:
      std::tie(min_y_, max_y_) = range_of(in.cx, in.dx);
      y_ = std::clamp(y_, min_y_, max_y_);
      break;
    case mouse::function::wheel_check:
      wheel_reporting_ = true;
      out.ax = mouse::wheel_signature;
      out.cx = mouse::wheel_capability |
               (horizontal_wheel_present_ ? mouse::horizontal_wheel_capability : 0);
      break;
    case mouse::function::horizontal_wheel:
      if (!horizontal_wheel_present_) break;
      // A whole signed word here, unlike the vertical wheel's byte: -2 becomes 0xFFFE.
      out.cx = static_cast<std::uint16_t>(horizontal_wheel_);
      horizontal_wheel_ = 0;
      break;
    default:
      break;  // a function this driver does not have changes nothing
  }
}

}  // namespace kestrel::resident
