// "/MOUSE": the pointer of the mouse driver at interrupt 0x33 goes to the
// server as PointerEvents. The driver is read where the keyboard has its turn
// (each main-loop pass, before each Raw row, while waiting for bytes); a move
// is sent once per turn at most, for the latest position, while every button
// change the driver counted is sent, so a click between two turns is never lost.
#pragma once

#include <array>
#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct Program;
struct PointerState;

// The RFB button mask. Note the order against the driver's BX (left, right, middle).
namespace pointer_mask {
inline constexpr std::uint8_t left = 0x01;
inline constexpr std::uint8_t middle = 0x02;
inline constexpr std::uint8_t right = 0x04;
inline constexpr std::uint8_t wheel_up = 0x08;
inline constexpr std::uint8_t wheel_down = 0x10;
inline constexpr std::uint8_t wheel_left = 0x20;   // button 6
inline constexpr std::uint8_t wheel_right = 0x40;  // button 7
}  // namespace pointer_mask

// What one turn reads from the driver, in screen pixels.
struct MouseReading {
  std::uint16_t bx = 0;  // of the position call: the buttons down; BH the wheel
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  struct Button {
    std::uint16_t presses = 0;
    std::uint16_t press_x = 0;
    std::uint16_t press_y = 0;
    std::uint16_t releases = 0;
    std::uint16_t release_x = 0;
    std::uint16_t release_y = 0;
  };
  std::array<Button, 3> buttons{};  // the driver's numbers: left, right, middle
  // The horizontal wheel's steps, positive to the right (0 without one).
  std::int16_t horizontal_steps = 0;
};

// Before the graphics switch, with "/MOUSE" in the command tail: resets the
// mouse driver, gives it the graphics screen as its range, asks for the wheel
// and takes where the pointer is, which the server is not told until it
// moves. With no driver there it prints "No mouse driver found: going on with
// the keyboard only." and a blank line, and the pointer stays off.
void start_pointer(Program& p);

// PointerEvents that may wait for a driver with no room for them before the
// mouse driver is left to count what the hand does (it keeps the presses, the
// releases and the place, and the next reading takes them in).
inline constexpr std::size_t max_waiting_pointer_events = 128;

// The pointer's turn: in the running state with the pointer on, reads the
// driver and sends what changed in one write (the events still waiting
// first); otherwise it does nothing and makes no interrupt call. Events the
// driver has no room for wait, in order, and go out on a later turn; of
// those, moves with no button change between them are merged to the latest.
void handle_pointer(Program& p);

// Appends PointerEvents to the waiting ones. An event that only moves the
// pointer replaces a waiting one that only moved it (same mask as the event
// before it), so that a stall keeps every button change and one place.
void queue_pointer_events(PointerState& s, BytesView events);

// The PointerEvents of one reading, in order: each button's changes as press
// and release information counted them, each at its own place (left, right,
// then middle); then the latest position when it or the mask differs from what
// the server was told; then each wheel step as a press and a release, the
// vertical wheel's, then the horizontal one's (buttons 6 and 7). A
// desktop position is the screen position less status_line_height, plus the
// panning view's origin; a place over the status line sends nothing. Updates
// the state.
Bytes pointer_events(PointerState& s, const MouseReading& r, std::int32_t status_line_height,
                     std::int32_t view_x = 0, std::int32_t view_y = 0);

// A panning view moves when the pointer is held against an edge of the
// picture for a moment (so that merely leaving the window does not pan): a
// step each time the dwell has passed again.
inline constexpr float edge_dwell_seconds = 0.4f;
// Which way a pointer at a screen place pushes: -1, 0 or 1 on each axis.
struct EdgePush {
  int dx = 0;
  int dy = 0;
};
EdgePush edge_push(std::int32_t x, std::int32_t y, std::int32_t status_line_height);
// After the pointer's turn, in a panning view: moves it a step when the
// pointer has been held at an edge for the dwell.
void pan_at_edge(Program& p);

}  // namespace kestrel
