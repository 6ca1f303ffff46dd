// Runs nobody attends: a snapshot asks nothing, waits for no key and ends as
// soon as the view is whole, or after 30 seconds without it; a played file
// asks for no server; "/EOF" is told when the picture is whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "session/startup.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::handshake_turns;
using testing::Harness;
using testing::ScriptedServer;
using testing::Wire;

Bytes first_request(std::uint16_t width, std::uint16_t height) {
  return Wire{}.u8(3).u8(0).u16(0).u16(0).u16(width).u16(height);
}

// A Raw row of a 4-pixel-wide desktop, all pixels of one value.
Bytes raw_row(std::uint16_t y, std::uint8_t value) {
  Wire w = testing::update(1);
  return testing::rect(w, 0, y, 4, 1, 0).fill(4, value);
}

bool console_has(const Harness& h, BytesView text) {
  return h.platform.console.find(text) != Bytes::npos;
}

// The port of the one active open.
int opened_port(const Harness& h) {
  for (const RegisterBlock& r : h.driver.calls) {
    if (r.ax == 0x1000) return r.cx;
  }
  return -1;
}

TEST(Snapshot, AsksNothingWaitsForNoKeyAndEndsOnceTheViewIsWhole) {
  Harness h;
  h.platform.clock_step = 0.01f;
  h.p.settings.switches.set_value("/SNAPSHOT", "shot.png");
  h.p.settings.named_host = "127.0.0.1";
  h.p.settings.named_port = 5901;
  auto turns = handshake_turns(4, 2);
  // Half the picture first; the update after it completes the view.
  turns.push_back({first_request(4, 2), raw_row(0, 255)});
  turns.push_back({Wire{}.u8(3).u8(1).u16(0).u16(0).u16(4).u16(2), raw_row(1, 255)});
  h.server.play(h.driver, turns, false);
  EXPECT_EQ(h.run(), 0);
  EXPECT_FALSE(console_has(h, "VNC host:"));
  EXPECT_FALSE(console_has(h, "Press a key"));
  EXPECT_EQ(h.platform.input_lines.size(), 3u) << "a prompt was read";
  EXPECT_EQ(opened_port(h), 5901);
  EXPECT_TRUE(h.driver.closed);
  EXPECT_EQ(h.platform.screen.pixel(3, 1), 15);
  EXPECT_FALSE(console_has(h, "Server disconnected!"));
  EXPECT_EQ(h.platform.pictures_complete, 1) << "the host writes the snapshot once told";
}

TEST(Snapshot, WithoutANamedServerTakesTheDefaultOne) {
  Harness h;
  h.platform.clock_step = 0.01f;
  h.p.settings.switches.set_value("/SNAPSHOT", "shot.png");
  auto turns = handshake_turns(4, 1);
  turns.push_back({first_request(4, 1), raw_row(0, 0)});
  h.server.play(h.driver, turns, false);
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(opened_port(h), 5900);
}

TEST(Snapshot, NoWholePictureWithinThirtySecondsIsOneLineAndExitCodeOne) {
  Harness h;
  h.platform.clock_step = 1.0f;
  h.p.settings.switches.set_value("/SNAPSHOT", "shot.png");
  auto turns = handshake_turns(4, 2);
  turns.push_back({first_request(4, 2), raw_row(0, 255)});
  h.server.play(h.driver, turns, false);
  EXPECT_EQ(h.run(), 1);
  const auto lines = h.platform.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "No complete picture came within 30 seconds."),
            lines.end());
  EXPECT_TRUE(h.driver.closed);
  EXPECT_FALSE(h.platform.graphics_mode);
  EXPECT_EQ(h.platform.pictures_complete, 0) << "a partial picture is no snapshot";
}

TEST(Snapshot, AServerThatGoesBeforeThePictureIsWholeFailsTheRun) {
  Harness h;
  h.platform.clock_step = 0.01f;
  h.p.settings.switches.set_value("/SNAPSHOT", "shot.png");
  auto turns = handshake_turns(4, 2);
  turns.push_back({first_request(4, 2), raw_row(0, 255)});
  h.server.play(h.driver, turns, true);
  EXPECT_EQ(h.run(), 1);
  EXPECT_EQ(h.platform.lines().back(), "Server disconnected!");
  EXPECT_EQ(h.platform.pictures_complete, 0);
}

TEST(Play, AsksForNoServerAndWaitsForNoKey) {
  Harness h;
  h.p.settings.switches.set_value("/PLAY", "s.fbs");
  // A recording says the format its viewer asked for: here the default one.
  auto turns = handshake_turns(4, 1);
  turns.back().reply = Wire{}
                           .u16(4)
                           .u16(1)
                           .u8(8)
                           .u8(8)
                           .u8(0)
                           .u8(1)
                           .u16(256)
                           .u16(256)
                           .u16(256)
                           .u8(0)
                           .u8(1)
                           .u8(0)
                           .fill(3, 0)
                           .u32(6)
                           .text("office");
  turns.push_back({first_request(4, 1), raw_row(0, 255)});
  h.server.play(h.driver, turns, false);
  start_up(h.p);
  EXPECT_EQ(h.passes_until_idle(), std::nullopt) << "the picture stays";
  EXPECT_FALSE(console_has(h, "VNC host:"));
  EXPECT_FALSE(console_has(h, "Press a key"));
  EXPECT_EQ(opened_port(h), 5900);
  EXPECT_EQ(h.platform.screen.pixel(0, 0), 15);
}

// "/EOF" waits for the first whole picture: the host is told once. Without
// it the program tells nothing.
TEST(EndOfInput, TheHostIsToldOnceWhenTheFirstPictureIsWhole) {
  for (const Bytes tail : {"", "/EOF"}) {
    SCOPED_TRACE(tail);
    Harness h;
    h.platform.tail = tail;
    h.platform.keys.push_back("x");  // ends the 15-second wait
    const Bytes incremental = Wire{}.u8(3).u8(1).u16(0).u16(0).u16(4).u16(2);
    auto turns = handshake_turns(4, 2);
    turns.push_back({first_request(4, 2), raw_row(0, 255)});
    turns.push_back({incremental, raw_row(1, 255)});
    turns.push_back({incremental, raw_row(0, 0)});
    h.server.play(h.driver, turns, false);
    start_up(h.p);
    EXPECT_EQ(h.passes_until_idle(), std::nullopt);
    EXPECT_EQ(h.platform.screen.pixel(0, 0), 0) << "every update was drawn";
    EXPECT_EQ(h.platform.pictures_complete, tail.empty() ? 0 : 1);
  }
}

}  // namespace
}  // namespace kestrel
