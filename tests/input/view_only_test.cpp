// "/VIEW": no key or pointer event reaches the server, while everything else
// the keyboard and the pointer do stays as without it: Alt+Esc ends the
// program, the first key turns the fault switch on, Scroll Lock and the
// window's edges pan the view.
#include <gtest/gtest.h>

#include "input/key_events.h"
#include "input/pointer_events.h"
#include "platform/mouse_interface.h"
#include "resident/mouse_driver.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;
using testing::Wire;

// Each test sets the command tail, runs the handshake, queues input on the fake platform, calls
// the keyboard or pointer handler and inspects what the fake driver recorded as sent. The tail has
// to be in place before run_handshake, and sent is cleared afterwards where it is compared, so
// that handshake bytes do not count. view_request builds the one message that may still go out, a
// full update request of ten bytes for a 640 x 480 view at x, y.
Bytes view_request(std::uint16_t x, std::uint16_t y) {
  return Wire{}.u8(3).u8(0).u16(x).u16(y).u16(640).u16(480);
}

TEST(ViewOnly, NoKeyEventGoesOutWithOrWithoutKeysYetTheFirstKeyTurnsTheFaultSwitchOn) {
  for (const char* tail : {"/VIEW", "/VIEW /KEYS"}) {
    Harness h;
    h.platform.tail = tail;
    h.run_handshake(1280, 1024);
    h.driver.sent.clear();
    // Keys that begin with a zero byte need the explicit length 2, because a plain literal would
    // end at that zero.
    h.platform.keys = {"a", "\x03", Bytes("\0\x4B", 2), Bytes("\0\x3B", 2), "\x82"};
    for (int i = 0; i < 5; ++i)
      handle_keyboard(h.p);
    EXPECT_EQ(h.driver.sent, "") << tail;
    EXPECT_TRUE(h.p.keyboard.key_queue.empty()) << tail << ": the keys were taken";
    EXPECT_TRUE(h.p.keyboard.key_flags.empty()) << tail;
    EXPECT_TRUE(h.p.keyboard.skip_faults) << tail;
  }
}

TEST(ViewOnly, AltEscStillClosesTheConnectionAndEnds) {
  Harness h;
  h.platform.tail = "/VIEW";
  h.run_handshake();
  h.platform.keys = {"a", Bytes("\0\x01", 2)};
  // This call takes "a" and stands outside the try, so a program that ended on an ordinary key
  // would fail the test.
  handle_keyboard(h.p);
  try {
    handle_keyboard(h.p);
    FAIL() << "the program went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 0);
  }
  EXPECT_TRUE(h.driver.closed);
}

TEST(ViewOnly, ScrollLockStillPansTheViewWithItsRequest) {
  Harness h;
  h.platform.tail = "/KEYS /VIEW";
  // The desktop is wider than the 640-pixel view, which leaves room to pan: view_x goes from 0 to
  // 160.
  h.run_handshake(1280, 1024);
  h.platform.memory.write(0x0040, 0x0017, 0x10);  // Scroll Lock on
  h.driver.sent.clear();
  h.platform.keys = {Bytes("\0\x4D", 2)};  // Right
  handle_keyboard(h.p);
  EXPECT_EQ(h.p.session.view_x, 160);
  EXPECT_EQ(h.driver.sent, view_request(160, 0));
}

TEST(ViewOnly, ThePointerIsNotSentButStillPansAtAnEdge) {
  Harness h;
  resident::MouseDriver mouse;
  mouse.attach(true);
  h.platform.vectors[mouse::vector] = [&mouse](const RegisterBlock& in, RegisterBlock& out) {
    mouse.interrupt(in, out);
  };
  h.platform.tail = "/MOUSE /VIEW";
  h.run_handshake(1280, 1024);
  h.platform.clock_step = 0.15f;
  h.driver.sent.clear();
  mouse.move_to(300, 200);
  mouse.set_button(mouse::button::left, true, 300, 200);
  mouse.set_button(mouse::button::left, false, 300, 200);
  mouse.turn_wheel(2);
  handle_pointer(h.p);
  EXPECT_EQ(h.driver.sent, "") << "a move, a click and the wheel";
  mouse.move_to(639, 200);
  for (int i = 0; i < 4; ++i)
    handle_pointer(h.p);
  // sent was not cleared since the handshake, so this also shows that the four passes at the edge
  // sent no pointer event and panned once only.
  EXPECT_EQ(h.driver.sent, view_request(160, 0)) << "held at the right edge past the dwell";
}

}  // namespace
}  // namespace kestrel
