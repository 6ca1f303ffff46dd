// What a server sends reaches the console exactly as sent: making control
// bytes and escape sequences harmless is the console's work, not the core's,
// so the core must neither drop nor alter a byte on the way (a NUL ending a
// C string, a high byte turned negative on its way to a number). The server's
// text in the handshake's lines goes as glyphs, so that no control byte in it
// acts; the traffic dump shows the bytes as the console takes them.
#include <gtest/gtest.h>

#include "tests/proof/proof_harness.h"

namespace kestrel {
namespace {

using proof::BoundedRun;
using testing::Wire;

// Every byte value once, then a CSI and an OSC sequence of the kind a
// terminal would obey.
Bytes hostile_name() {
  Bytes name;
  for (int b = 0; b < 256; ++b)
    name.push_back(static_cast<char>(b));
  return name +
         "\x1b[2J\x1b]0;owned\x07\x9b"
         "31m";
}

std::vector<BoundedRun::Turn> session_named(BytesView name, std::uint16_t viewport_height) {
  auto turns = proof::handshake(640, 480, name);
  Wire update = testing::update(1);
  testing::rect(update, 0, 0, 1, 1, 0).u8(0);
  turns.push_back({proof::update_request(false, 640, viewport_height), update});
  return turns;
}

TEST(ConsoleBytes, TheDesktopNameReachesTheTitleLineAndTheStatusLineUnchanged) {
  const Bytes name = hostile_name();
  BoundedRun run;
  run.h.platform.tail = "/INFO";
  run.play(session_named(name, 464));
  ASSERT_EQ(run.run(), 0);
  ASSERT_FALSE(run.watchdog_fired);
  const Bytes& console = run.h.platform.console;
  const std::size_t title = console.find("\nHost title: " + name + "\n");
  ASSERT_NE(title, Bytes::npos);
  // The status line is the name's first 80 bytes, written after the handshake.
  EXPECT_NE(console.find(name.substr(0, 80), title + 1 + name.size()), Bytes::npos);
  EXPECT_EQ(run.h.platform.glyphs, "RFB 003.008" + name)
      << "the server's version and name, and nothing else, as glyphs";
}

TEST(ConsoleBytes, TheDebugDumpShowsEveryByteAsTextAndAsItsValue0To255) {
  const Bytes name = hostile_name();
  const Bytes init = testing::server_init(640, 480, name);
  BoundedRun run;
  run.h.platform.tail = "/DEBUG";
  run.play(session_named(name, 480));
  ASSERT_EQ(run.run(), 0);
  ASSERT_FALSE(run.watchdog_fired);
  Bytes values;
  for (char c : init)
    values += " " + std::to_string(static_cast<std::uint8_t>(c)) + " ";
  // ServerInit arrives in one read into an otherwise empty buffer.
  EXPECT_NE(run.h.platform.console.find("\n" + init + "\n" + values + "\n"), Bytes::npos);
  EXPECT_EQ(run.h.platform.glyphs.find(init), Bytes::npos) << "the dump is no glyph text";
}

}  // namespace
}  // namespace kestrel
