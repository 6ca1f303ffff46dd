// "/MOUSE": what the server receives for what the mouse did, byte for byte,
// with the emulated mouse driver behind interrupt 0x33 of the fake platform;
// and without the switch, no interrupt 0x33 and no pointer byte at all.
#include "input/pointer_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/mouse_interface.h"
#include "resident/mouse_driver.h"
#include "session/main_loop.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;
using testing::Wire;

constexpr int L = mouse::button::left;
constexpr int R = mouse::button::right;
constexpr int M = mouse::button::middle;

// A PointerEvent as the server receives it.
Bytes ev(std::uint8_t mask, std::uint16_t x, std::uint16_t y) {
  return Wire{}.u8(5).u8(mask).u16(x).u16(y);
}

// What the hand does with the mouse between two turns.
struct Act {
  enum Kind { move, press, release, wheel } kind;
  int button = 0;
  int x = 0;
  int y = 0;
  int steps = 0;
};
Act move(int x, int y) {
  return {.kind = Act::move, .x = x, .y = y};
}
Act press(int b, int x, int y) {
  return {.kind = Act::press, .button = b, .x = x, .y = y};
}
Act release(int b, int x, int y) {
  return {.kind = Act::release, .button = b, .x = x, .y = y};
}
Act wheel(int steps) {
  return {.kind = Act::wheel, .steps = steps};
}

// A program over the fakes with the emulated mouse driver at interrupt 0x33.
struct MouseHarness {
  Harness h;
  resident::MouseDriver mouse;

  explicit MouseHarness(const char* tail, bool present = true) {
    mouse.attach(present);
    h.platform.tail = tail;
    h.platform.vectors[mouse::vector] = [this](const RegisterBlock& in, RegisterBlock& out) {
      h.platform.events.push_back("mouse " + std::to_string(in.ax));
      mouse.interrupt(in, out);
    };
  }
  MouseHarness(const MouseHarness&) = delete;
  MouseHarness& operator=(const MouseHarness&) = delete;

  void do_(const Act& a) {
    switch (a.kind) {
      case Act::move:
        mouse.move_to(a.x, a.y);
        break;
      case Act::press:
      case Act::release:
        mouse.set_button(a.button, a.kind == Act::press, a.x, a.y);
        break;
      case Act::wheel:
        mouse.turn_wheel(a.steps);
        break;
    }
  }
  // One turn of the pointer; the bytes it sent.
  Bytes turn(const std::vector<Act>& acts) {
    for (const Act& a : acts)
      do_(a);
    const std::size_t before = h.driver.sent.size();
    handle_pointer(h.p);
    return h.driver.sent.substr(before);
  }
  int mouse_calls() const {
    return static_cast<int>(std::count_if(h.platform.interrupts.begin(),
                                          h.platform.interrupts.end(),
                                          [](const auto& i) { return i.first == mouse::vector; }));
  }
};

std::string hex(BytesView b) {
  std::string out;
  char digits[4];
  for (unsigned char c : b) {
    std::snprintf(digits, sizeof digits, "%02X ", c);
    out += digits;
  }
  return out;
}

struct Turn {
  std::vector<Act> acts;
  Bytes sent;
};
struct Case {
  const char* what;
  const char* tail;
  std::vector<Turn> turns;
};

// The pointer starts at the centre, (320, 240), and the server is not told of
// it until it moves. The driver's buttons: L 0, R 1, M 2; the RFB mask: left
// 1, middle 2, right 4, wheel up 8, wheel down 16.
const Case cases[] = {
    {"nothing done, nothing sent", "/MOUSE", {{{}, ""}, {{move(320, 240)}, ""}}},
    {"a move", "/MOUSE", {{{move(100, 50)}, ev(0, 100, 50)}}},
    {"moves between two turns: the latest only",
     "/MOUSE",
     {{{move(1, 1), move(2, 2), move(639, 479)}, ev(0, 639, 479)}}},
    {"back where the server was told: nothing",
     "/MOUSE",
     {{{move(10, 10)}, ev(0, 10, 10)}, {{move(20, 20), move(10, 10)}, ""}}},
    {"a click between two turns: press and release, each at its place",
     "/MOUSE",
     {{{press(L, 10, 10), release(L, 12, 11)}, ev(1, 10, 10) + ev(0, 12, 11)}}},
    {"a click, then on: the move after the buttons",
     "/MOUSE",
     {{{press(L, 10, 10), release(L, 10, 10), move(50, 60)},
       ev(1, 10, 10) + ev(0, 10, 10) + ev(0, 50, 60)}}},
    {"a double click between two turns",
     "/MOUSE",
     {{{press(L, 5, 5), release(L, 5, 5), press(L, 5, 5), release(L, 5, 5)},
       ev(1, 5, 5) + ev(0, 5, 5) + ev(1, 5, 5) + ev(0, 5, 5)}}},
    {"right is mask bit 2, middle bit 1: swapped against the driver's BX",
     "/MOUSE",
     {{{press(R, 1, 2)}, ev(4, 1, 2)},
      {{press(M, 3, 4)}, ev(6, 3, 4)},
      {{release(R, 3, 4)}, ev(2, 3, 4)},
      {{release(M, 3, 4)}, ev(0, 3, 4)}}},
    {"a drag: the held button in every event until its release",
     "/MOUSE",
     {{{press(L, 10, 10), move(20, 20), move(30, 30)}, ev(1, 10, 10) + ev(1, 30, 30)},
      {{move(40, 40)}, ev(1, 40, 40)},
      {{move(45, 45), release(L, 50, 50)}, ev(0, 50, 50)}}},
    {"changes of several buttons in one turn: left, right, then middle",
     "/MOUSE",
     {{{press(M, 1, 1), press(R, 2, 2), press(L, 3, 3)},
       ev(1, 3, 3) + ev(5, 2, 2) + ev(7, 1, 1) + ev(7, 3, 3)}}},
    {"wheel towards the user: a press and a release of bit 4 per step",
     "/MOUSE",
     {{{wheel(2)}, ev(16, 320, 240) + ev(0, 320, 240) + ev(16, 320, 240) + ev(0, 320, 240)}}},
    {"wheel away with a button held: bit 3 beside it, at the latest place",
     "/MOUSE",
     {{{press(L, 7, 7)}, ev(1, 7, 7)},
      {{move(8, 9), wheel(-1)}, ev(1, 8, 9) + ev(9, 8, 9) + ev(1, 8, 9)}}},
    {"/INFO: desktop rows start below the status line",
     "/MOUSE /INFO",
     {{{move(100, 16)}, ev(0, 100, 0)},
      {{move(100, 15)}, ""},
      {{move(0, 0)}, ""},
      {{move(639, 479)}, ev(0, 639, 463)}}},
    {"/INFO: a click over the status line sends nothing; the next place carries the mask",
     "/INFO /MOUSE",
     {{{press(L, 50, 100)}, ev(1, 50, 84)},
      {{move(50, 5), release(L, 50, 5)}, ""},
      {{move(50, 100)}, ev(0, 50, 84)},
      {{move(50, 3), wheel(3)}, ""}}},
    {"with the other switches around it", "/COLOR /MOUSE /INFO", {{{move(2, 20)}, ev(0, 2, 4)}}},
};

TEST(PointerEvents, WhatTheMouseDidAsTheServerReceivesIt) {
  for (const Case& c : cases) {
    MouseHarness m(c.tail);
    m.h.run_handshake();
    // The clock stands still, so the pointer held at an edge never pans.
    m.h.platform.clock_step = 0.0f;
    for (std::size_t t = 0; t < c.turns.size(); ++t) {
      const Bytes sent = m.turn(c.turns[t].acts);
      EXPECT_EQ(hex(sent), hex(c.turns[t].sent)) << c.what << ", turn " << t + 1;
    }
  }
}

TEST(PointerEvents, CountsADriverCannotHaveStillEndAtTheStateItReports) {
  struct Pure {
    const char* what;
    std::uint8_t mask_before;
    MouseReading reading;
    Bytes sent;
  };
  MouseReading flood;
  flood.x = 9;
  flood.y = 9;
  flood.buttons[0] = {.presses = 60000,
                      .press_x = 1,
                      .press_y = 2,
                      .releases = 60000,
                      .release_x = 3,
                      .release_y = 4};
  Bytes eight_clicks;
  for (int i = 0; i < 8; ++i)
    eight_clicks += ev(1, 1, 2) + ev(0, 3, 4);
  MouseReading held_uncounted;
  held_uncounted.bx = mouse::bit_of(mouse::button::right);
  held_uncounted.x = 30;
  held_uncounted.y = 40;
  MouseReading release_lost;
  release_lost.x = 5;
  release_lost.y = 6;
  release_lost.buttons[0] = {.presses = 1, .press_x = 1, .press_y = 1};
  const Pure cases_[] = {
      {"thousands of clicks: the last eight", 0, flood, eight_clicks + ev(0, 9, 9)},
      {"down with no press counted: pressed where it is", 0, held_uncounted, ev(4, 30, 40)},
      {"a press without its release, up again: released where it is", 0, release_lost,
       ev(1, 1, 1) + ev(0, 5, 6)},
  };
  for (const Pure& c : cases_) {
    PointerState s;
    s.mask = s.told_mask = c.mask_before;
    EXPECT_EQ(hex(pointer_events(s, c.reading, 0)), hex(c.sent)) << c.what;
  }
}

// A server that has stopped reading: the driver has no room for a write.
struct StalledMouse : MouseHarness {
  StalledMouse() : MouseHarness("/MOUSE") {
    h.run_handshake();
    h.platform.clock_step = 0.0f;
    h.driver.room = 0;
  }
  void resume() { h.driver.room.reset(); }
};

TEST(PointerEvents, UnderAStalledServerButtonChangesWaitAndGoOutInOrderMovesMerged) {
  StalledMouse m;
  const std::vector<std::vector<Act>> turns = {
      {press(L, 10, 10)},
      {move(20, 20)},
      {move(30, 30)},                      // a drag...
      {release(L, 40, 40)},                // ...let go while it stalls
      {press(R, 5, 5), release(R, 6, 6)},  // a whole click
      {move(100, 100)},
      {move(110, 110)},
      {wheel(1)},
  };
  for (const auto& acts : turns)
    EXPECT_EQ(m.turn(acts), "");
  EXPECT_GT(m.h.driver.refused_writes, 0);
  m.resume();
  EXPECT_EQ(hex(m.turn({})),
            hex(ev(1, 10, 10) + ev(1, 30, 30) + ev(0, 40, 40) + ev(4, 5, 5) + ev(0, 6, 6) +
                ev(0, 110, 110) + ev(16, 110, 110) + ev(0, 110, 110)));
  EXPECT_EQ(m.turn({move(111, 111)}), ev(0, 111, 111)) << "and on as without the stall";
}

TEST(PointerEvents, ALongStallLeavesTheServerWithTheButtonsAsTheyAre) {
  StalledMouse m;
  // Far more clicks than may wait: the driver counts those beyond, and the
  // last change the server gets leaves the buttons as the hand left them.
  for (int i = 0; i < 300; ++i)
    m.turn({press(L, i % 640, 7), release(L, i % 640, 8), move(i % 640, 9)});
  m.turn({press(M, 1, 1)});  // held down at the end
  EXPECT_LE(m.h.p.keyboard.pointer.waiting.size(), 2 * send_area_size) << "bounded";
  m.resume();
  Bytes sent;
  for (int i = 0; i < 4; ++i)
    sent += m.turn({});
  ASSERT_GE(sent.size(), 6u);
  ASSERT_EQ(sent.size() % 6, 0u);
  EXPECT_EQ(hex(sent.substr(sent.size() - 6)), hex(ev(2, 1, 1)));
  for (std::size_t at = 0; at + 6 <= sent.size(); at += 6)
    ASSERT_EQ(sent[at], 5) << "whole PointerEvents only, at " << at;
}

TEST(PointerEvents, StartResetsTheDriverOnTheTextScreenBeforeTheGraphicsSwitch) {
  MouseHarness m("/MOUSE");
  m.h.run_handshake();
  const auto& e = m.h.platform.events;
  const auto graphics = std::find(e.begin(), e.end(), "set_graphics_mode");
  std::vector<std::string> before_graphics;
  for (auto it = e.begin(); it != graphics; ++it) {
    if (it->starts_with("mouse ")) before_graphics.push_back(it->substr(6));
  }
  // Reset, the screen as range, the wheel, then where the pointer starts
  // and the counts, which start from there.
  const std::vector<std::string> expected = {"0", "7", "8", "17", "3", "5",
                                             "6", "5", "6", "5",  "6"};
  EXPECT_EQ(before_graphics, expected);
  EXPECT_TRUE(m.h.p.keyboard.pointer.wheel);
  EXPECT_EQ(m.h.platform.console.find("No mouse"), std::string::npos);
}

TEST(PointerEvents, NoDriverSaysSoAndGoesOnAsWithoutTheSwitch) {
  MouseHarness without("");
  without.h.run_handshake();
  MouseHarness absent("/MOUSE", false);
  absent.h.run_handshake();
  for (MouseHarness* m : {&without, &absent}) {
    m->h.driver.serve(testing::update(0));
    m->mouse.move_to(1, 1);
    m->h.passes_until_idle();
  }
  EXPECT_EQ(absent.h.driver.sent, without.h.driver.sent);
  EXPECT_EQ(absent.mouse_calls(), 1) << "the reset only";
  Bytes console = without.h.platform.console;
  const std::string press_a_key = "Press a key to continue";
  console.insert(console.find(press_a_key),
                 "No mouse driver found: going on with the keyboard only.\n\n");
  EXPECT_EQ(absent.h.platform.console, console);
}

// A session with every kind of turn: the main loop's, the Raw rows' and the
// waits for bytes, while the mouse moves and clicks at every keyboard poll.
void busy_session(MouseHarness& m) {
  int polls = 0;
  m.h.platform.on_poll_key = [&m, &polls]() -> Bytes {
    ++polls;
    m.mouse.move_to(polls % 640, polls % 480);
    m.mouse.set_button(polls % 3, polls % 2 == 0, polls % 640, 7);
    m.mouse.turn_wheel(1);
    return polls == 40 ? "x" : "";
  };
  m.h.run_handshake();
  Wire raw = testing::update(1);
  testing::rect(raw, 0, 0, 8, 6, 0).fill(8 * 6, 200);
  m.h.driver.serve_in_pieces(raw, 5);
  m.h.passes_until_idle();
}

TEST(PointerEvents, WithoutTheSwitchNoPointerByteAndNoInterrupt0x33) {
  MouseHarness with_mouse("/INFO");
  busy_session(with_mouse);
  testing::Harness no_mouse;
  no_mouse.platform.tail = "/INFO";
  int polls = 0;
  no_mouse.platform.on_poll_key = [&polls]() -> Bytes { return ++polls == 40 ? "x" : ""; };
  no_mouse.run_handshake();
  Wire raw = testing::update(1);
  testing::rect(raw, 0, 0, 8, 6, 0).fill(8 * 6, 200);
  no_mouse.driver.serve_in_pieces(raw, 5);
  no_mouse.passes_until_idle();

  EXPECT_EQ(with_mouse.mouse_calls(), 0);
  EXPECT_EQ(hex(with_mouse.h.driver.sent), hex(no_mouse.driver.sent));
  EXPECT_NE(with_mouse.h.driver.sent.find(Wire{}.u8(4).u8(1).u16(0).u32('x').bytes),
            std::string::npos)
      << "the session did have its keyboard turns";
}

TEST(PointerEvents, BeforeEachRawRowThePointerHasItsTurn) {
  MouseHarness m("/MOUSE");
  m.h.run_handshake();
  int x = 0;
  m.h.platform.on_poll_key = [&m, &x]() -> Bytes {
    m.mouse.move_to(++x, 100);
    return "";
  };
  Wire raw = testing::update(1);
  testing::rect(raw, 0, 0, 4, 3, 0).fill(4 * 3, 0);
  m.h.driver.serve(raw);
  m.h.driver.sent.clear();
  main_loop_pass(m.h.p);
  const Bytes request = Wire{}.u8(3).u8(1).u16(0).u16(0).u16(640).u16(480);
  // Three rows, each after its keyboard poll; then the pass's request and its own turn.
  EXPECT_EQ(hex(m.h.driver.sent),
            hex(ev(0, 1, 100) + ev(0, 2, 100) + ev(0, 3, 100) + request + ev(0, 4, 100)));
}

TEST(PointerEvents, WhileARowIsAwaitedThePointerHasItsTurnOnEveryRound) {
  MouseHarness m("/MOUSE");
  m.h.run_handshake();
  int x = 0;
  m.h.platform.on_poll_key = [&m, &x]() -> Bytes {
    m.mouse.move_to(++x, 100);
    return "";
  };
  Wire start = testing::update(1);
  testing::rect(start, 0, 0, 4, 1, 0).fill(2, 0);
  m.h.driver.serve(start);
  // Empty reads: the pass's own read loop ends on the first, the update's
  // and the row's top-ups get the next two, the wait for the row the fourth.
  for (int i = 0; i < 4; ++i)
    m.h.driver.serve("");
  m.h.driver.serve(Bytes(2, '\0'));
  m.h.driver.sent.clear();
  main_loop_pass(m.h.p);
  const Bytes request = Wire{}.u8(3).u8(1).u16(0).u16(0).u16(640).u16(480);
  EXPECT_EQ(hex(m.h.driver.sent),
            hex(ev(0, 1, 100) + ev(0, 2, 100) + ev(0, 3, 100) + request + ev(0, 4, 100)))
      << "the row's turn, one per round of the wait, the pass's";
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

// A mouse with a horizontal wheel (the window's): its steps go out as
// buttons 6 (left) and 7 (right), pressed and released, after the vertical
// wheel's; a mouse without one is never asked for it.
TEST(PointerEvents, TheHorizontalWheelAsButtonsSixAndSeven) {
  MouseHarness m("/MOUSE");
  m.mouse.attach_horizontal_wheel(true);
  m.h.run_handshake();
  m.h.platform.clock_step = 0.0f;
  m.turn({move(100, 100)});
  m.mouse.turn_horizontal_wheel(-2);
  EXPECT_EQ(hex(m.turn({wheel(1)})), hex(ev(0x10, 100, 100) + ev(0, 100, 100) + ev(0x20, 100, 100) +
                                         ev(0, 100, 100) + ev(0x20, 100, 100) + ev(0, 100, 100)));
  m.mouse.turn_horizontal_wheel(1);
  EXPECT_EQ(hex(m.turn({press(L, 100, 100)})),
            hex(ev(1, 100, 100) + ev(0x41, 100, 100) + ev(1, 100, 100)))
      << "with the left button held";
  EXPECT_EQ(hex(m.turn({})), "") << "the count was taken";

  MouseHarness plain("/MOUSE");
  plain.h.run_handshake();
  plain.mouse.turn_horizontal_wheel(3);
  plain.turn({move(5, 5)});
  for (const auto& [vector, block] : plain.h.platform.interrupts) {
    EXPECT_NE(block.ax, mouse::function::horizontal_wheel) << "asked of a mouse without one";
  }
}

}  // namespace
}  // namespace kestrel
