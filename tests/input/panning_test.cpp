// Moving a panning view with the pointer: held against an edge for a moment
// it steps the view, and what the server is told of the pointer is a desktop
// position that counts the view's origin.
#include <gtest/gtest.h>

#include "input/key_events.h"
#include "input/panning.h"
#include "input/pointer_events.h"
#include "platform/mouse_interface.h"
#include "resident/mouse_driver.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;
using testing::Wire;

Bytes pointer_event(std::uint8_t mask, std::uint16_t x, std::uint16_t y) {
  return Wire{}.u8(5).u8(mask).u16(x).u16(y);
}

Bytes view_request(std::uint16_t x, std::uint16_t y, std::uint16_t height = 480) {
  return Wire{}.u8(3).u8(0).u16(x).u16(y).u16(640).u16(height);
}

// "/MOUSE" over a 1280 x 1024 desktop, with the emulated mouse driver.
struct PanningPointer : ::testing::Test {
  Harness h;
  resident::MouseDriver mouse;

  void SetUp() override {
    mouse.attach(true);
    h.platform.vectors[mouse::vector] = [this](const RegisterBlock& in, RegisterBlock& out) {
      mouse.interrupt(in, out);
    };
    h.platform.tail = "/MOUSE";
    h.run_handshake(1280, 1024);
    h.platform.clock_step = 0.15f;  // the dwell passes on the third reading after the first
  }
  // One turn of the pointer; the bytes it sent.
  Bytes turn() {
    h.driver.sent.clear();
    handle_pointer(h.p);
    return h.driver.sent;
  }
};

TEST_F(PanningPointer, HeldAtAnEdgeItStepsTheViewAfterADwellAndAgainAfterAnother) {
  mouse.move_to(639, 200);
  EXPECT_EQ(turn(), pointer_event(0, 639, 200)) << "arriving at the edge: the dwell starts";
  EXPECT_EQ(turn(), "");
  EXPECT_EQ(turn(), "");
  EXPECT_EQ(turn(), view_request(160, 0)) << "the dwell has passed: a step right";
  EXPECT_EQ(turn(), pointer_event(0, 799, 200)) << "the same screen place is further right now";
  EXPECT_EQ(turn(), "");
  EXPECT_EQ(turn(), view_request(320, 0)) << "held on: another step after another dwell";
  EXPECT_EQ(h.p.session.view_x, 320);
}

TEST_F(PanningPointer, LeavingTheEdgeBeforeTheDwellDoesNotPan) {
  mouse.move_to(0, 479);  // the bottom-left corner
  turn();
  turn();
  mouse.move_to(300, 300);
  turn();
  mouse.move_to(300, 479);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(turn().find('\x03'), Bytes::npos) << "a fresh dwell, turn " << i;
  EXPECT_EQ(turn(), view_request(0, 120)) << "down a step; the left edge is the desktop's";
}

TEST_F(PanningPointer, AClickInAPannedViewIsAtItsDesktopPlace) {
  move_view_to(h.p, 400, 300);
  mouse.move_to(10, 20);
  turn();
  mouse.set_button(mouse::button::left, true, 10, 20);
  mouse.set_button(mouse::button::left, false, 10, 20);
  EXPECT_EQ(turn(), pointer_event(1, 410, 320) + pointer_event(0, 410, 320));
}

TEST_F(PanningPointer, UnderAStalledServerTheViewMovesOnlyWithItsRequest) {
  h.driver.room = 0;  // the server has stopped reading
  mouse.move_to(639, 200);
  for (int i = 0; i < 6; ++i)
    turn();  // dwells pass; each request is refused
  EXPECT_GT(h.driver.refused_writes, 0);
  EXPECT_EQ(h.p.session.view_x, 0) << "no request went, so the view has not moved";
  mouse.set_button(mouse::button::left, true, 639, 200);
  mouse.set_button(mouse::button::left, false, 639, 200);
  turn();

  h.driver.room.reset();
  Bytes sent;
  for (int i = 0; i < 4 && sent.find('\x03') == Bytes::npos; ++i)
    sent += turn();
  // The click lands where the screen showed it, then the view steps with its request.
  EXPECT_EQ(sent, pointer_event(0, 639, 200) + pointer_event(1, 639, 200) +
                      pointer_event(0, 639, 200) + view_request(160, 0));
  EXPECT_EQ(h.p.session.view_x, 160);
}

// "/KEYS" with Scroll Lock on: the cursor keys move the view instead of going
// to the server; with Scroll Lock off they go as keys.
TEST(PanningKeys, ScrollLockTurnsTheCursorKeysIntoMovesOfTheView) {
  Harness h;
  h.platform.tail = "/KEYS";
  h.run_handshake(1280, 1024);
  h.platform.memory.write(0x0040, 0x0017, 0x10);  // Scroll Lock on
  struct Key {
    const char* name;
    std::uint8_t scan;
    int x, y;  // where the view stands after it
  };
  const Key keys[] = {
      {"Right", 0x4D, 160, 0},  {"Down", 0x50, 160, 120}, {"PgDn", 0x51, 160, 544},
      {"PgDn", 0x51, 160, 544}, {"End", 0x4F, 640, 544},  {"Up", 0x48, 640, 424},
      {"PgUp", 0x49, 640, 0},   {"Home", 0x47, 0, 0},     {"Left", 0x4B, 0, 0},
  };
  for (const Key& k : keys) {
    h.platform.keys = {Bytes{'\0', static_cast<char>(k.scan)}};
    h.driver.sent.clear();
    handle_keyboard(h.p);
    EXPECT_EQ(h.p.session.view_x, k.x) << k.name;
    EXPECT_EQ(h.p.session.view_y, k.y) << k.name;
    EXPECT_EQ(h.driver.sent.find('\x04'), Bytes::npos) << k.name << ": no key event";
  }
  h.platform.memory.write(0x0040, 0x0017, 0x00);  // Scroll Lock off: Left is a key again
  h.platform.keys = {Bytes("\0\x4B", 2)};
  h.driver.sent.clear();
  handle_keyboard(h.p);
  EXPECT_EQ(h.driver.sent,
            Wire{}.u8(4).u8(1).u16(0).u32(0xFF51).u8(4).u8(0).u16(0).u32(0xFF51).bytes);
}

TEST(PanningKeys, UnderAStalledServerAPanKeyWaitsInOrderUntilItsRequestIsTaken) {
  Harness h;
  h.platform.tail = "/KEYS";
  h.run_handshake(1280, 1024);
  h.platform.memory.write(0x0040, 0x0017, 0x10);  // Scroll Lock on
  h.driver.room = 0;
  h.platform.keys = {Bytes("\0\x4D", 2)};  // Right
  handle_keyboard(h.p);
  h.platform.memory.write(0x0040, 0x0017, 0x00);
  h.platform.keys = {"a"};  // typed after it, behind it
  handle_keyboard(h.p);
  EXPECT_EQ(h.p.session.view_x, 0);
  EXPECT_EQ(h.p.keyboard.key_queue.size(), 5u) << "both keys wait";

  h.driver.room.reset();
  h.driver.sent.clear();
  handle_keyboard(h.p);
  EXPECT_EQ(h.p.session.view_x, 160);
  EXPECT_EQ(
      h.driver.sent,
      view_request(160, 0) + Wire{}.u8(4).u8(1).u16(0).u32('a').u8(4).u8(0).u16(0).u32('a').bytes);
}

TEST(EdgePush, TheEdgesOfThePictureBelowTheStatusLine) {
  struct Case {
    int x, y, top, dx, dy;
  };
  const Case cases[] = {
      {320, 240, 0, 0, 0}, {0, 240, 0, -1, 0},  {639, 240, 0, 1, 0}, {320, 0, 0, 0, -1},
      {320, 479, 0, 0, 1}, {639, 479, 0, 1, 1}, {0, 0, 0, -1, -1},   {320, 16, 16, 0, -1},
      {320, 17, 16, 0, 0}, {320, 5, 16, 0, -1},
  };
  for (const Case& c : cases) {
    const EdgePush push = edge_push(c.x, c.y, c.top);
    EXPECT_EQ(push.dx, c.dx) << c.x << "," << c.y << " top " << c.top;
    EXPECT_EQ(push.dy, c.dy) << c.x << "," << c.y << " top " << c.top;
  }
}

}  // namespace
}  // namespace kestrel
