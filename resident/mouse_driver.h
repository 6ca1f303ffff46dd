// The emulated resident mouse driver behind software interrupt 0x33
// (platform/mouse_interface.h has the functions). The host feeds it what the
// pointing device does, in 640 x 480 screen pixels; the program learns of it
// only through the interrupt. Without a mouse attached the vector answers
// nothing: every register comes back as it went in, so a reset finds AX 0.
#pragma once

#include <array>
#include <cstdint>

#include "platform/types.h"

namespace kestrel::resident {

class MouseDriver {
 public:
  static constexpr int screen_width = 640;
  static constexpr int screen_height = 480;
  static constexpr std::uint16_t buttons = 3;

  // Whether a mouse is there; decided by the host before the program asks.
  void attach(bool present) { present_ = present; }
  // Whether it has a horizontal wheel as well (the window's mouse has).
  void attach_horizontal_wheel(bool present) { horizontal_wheel_present_ = present; }
  bool attached() const { return present_; }

  // Answers one software interrupt: in holds the registers as issued, out
  // receives all ten; a register a function does not produce keeps its value.
  void interrupt(const RegisterBlock& in, RegisterBlock& out);

  // --- The pointing device's side (positions outside the screen are held at its edge) ---
  void move_to(int x, int y);
  // button is 0 left, 1 right, 2 middle; a change to the state it is in is no change.
  void set_button(int button, bool down, int x, int y);
  // Steps of the wheel, positive towards the user.
  void turn_wheel(int steps);
  // Steps of the horizontal wheel, positive to the right.
  void turn_horizontal_wheel(int steps);

  // Whether the program wants the cursor shown (more shows than hides).
  bool cursor_shown() const { return cursor_level_ >= 0; }

  // Whether the pointer moved, a button changed or the wheel turned since the
  // last call or the program's last reading of the position, in a driver the
  // program has reset (one it reads): the host's wait ends for it, so that a
  // drag reaches the program as it happens.
  bool take_news() {
    const bool news = news_ && reset_by_program_;
    news_ = false;
    return news;
  }

 private:
  struct Counts {
    std::uint16_t count = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
  };
  void reset();
  std::uint16_t button_bits() const;
  RegisterBlock information(const RegisterBlock& in, std::array<Counts, 3>& counts);

  bool present_ = false;
  bool wheel_reporting_ = false;
  int cursor_level_ = -1;  // shown at 0
  int min_x_ = 0, max_x_ = screen_width - 1;
  int min_y_ = 0, max_y_ = screen_height - 1;
  int x_ = screen_width / 2, y_ = screen_height / 2;  // always within the range
  std::array<bool, 3> down_{};
  std::array<Counts, 3> presses_{};
  std::array<Counts, 3> releases_{};
  int wheel_ = 0;  // -128..127
  bool news_ = false;
  bool reset_by_program_ = false;
  bool horizontal_wheel_present_ = false;
  int horizontal_wheel_ = 0;  // -128..127
};

}  // namespace kestrel::resident
