// The register interface of a PC mouse driver at software interrupt 0x33, as
// both the program and the emulated driver see it. AX carries the function;
// positions are screen pixels (CX column, DX row).
//
//   reset          AX 0xFFFF and BX the number of buttons when a mouse is
//                  there; AX comes back 0 when none is. Hides the cursor,
//                  centres the pointer, sets the whole screen as its range,
//                  forgets every count and turns wheel reporting off.
//   show / hide    the cursor; hidden while more hides than shows were made.
//   position       BX the buttons down (bits below), CX, DX the position; with
//                  wheel reporting on, BH the wheel's signed 8-bit count since
//                  the last call, positive towards the user (down).
//   press / release information
//                  for the button in BX (0 left, 1 right, 2 middle): AX the
//                  buttons down, BX the presses (releases) since the last such
//                  call for that button, CX, DX where the last one happened.
//   horizontal / vertical range
//                  CX minimum, DX maximum (either order); the pointer stays in.
//   wheel check    AX 0x574D ("WM") and CX bit 0 set when a wheel is there,
//                  bit 1 when a horizontal one is too; turns wheel reporting
//                  on in the position call.
//   horizontal wheel
//                  a further function of this driver, there when the wheel
//                  check's CX bit 1 is: CX the horizontal wheel's signed count
//                  since the last call, positive to the right.
#pragma once

#include <cstdint>

namespace kestrel::mouse {

inline constexpr std::uint8_t vector = 0x33;

namespace function {
inline constexpr std::uint16_t reset = 0x0000;
inline constexpr std::uint16_t show_cursor = 0x0001;
inline constexpr std::uint16_t hide_cursor = 0x0002;
inline constexpr std::uint16_t position = 0x0003;
inline constexpr std::uint16_t press_information = 0x0005;
inline constexpr std::uint16_t release_information = 0x0006;
inline constexpr std::uint16_t horizontal_range = 0x0007;
inline constexpr std::uint16_t vertical_range = 0x0008;
inline constexpr std::uint16_t wheel_check = 0x0011;
inline constexpr std::uint16_t horizontal_wheel = 0x0012;
}  // namespace function

inline constexpr std::uint16_t present = 0xFFFF;           // AX after reset
inline constexpr std::uint16_t wheel_signature = 0x574D;   // AX after the wheel check
inline constexpr std::uint16_t wheel_capability = 0x0001;  // CX bit after the wheel check
inline constexpr std::uint16_t horizontal_wheel_capability = 0x0002;  // and another

// Button numbers for press and release information, and their bits in BX.
namespace button {
inline constexpr std::uint16_t left = 0;
inline constexpr std::uint16_t right = 1;
inline constexpr std::uint16_t middle = 2;
inline constexpr int count = 3;
}  // namespace button

inline constexpr std::uint16_t bit_of(std::uint16_t button) {
  return static_cast<std::uint16_t>(1u << button);
}

}  // namespace kestrel::mouse
