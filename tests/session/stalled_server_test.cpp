// A server that stops reading: the driver's send queue fills, and then it has
// no room for a write. Keys wait in order and none is lost unheard, no request
// piles up behind bytes that have not left, and Alt+Esc still ends at once.
#include <gtest/gtest.h>

#include "input/key_events.h"
#include "input/key_translation.h"
#include "platform/bios_keyboard_flags.h"
#include "program/driver_state.h"
#include "session/main_loop.h"
#include "tcpdrv/driver_client.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;
using testing::Wire;

Bytes pair_for(std::uint32_t keysym) {
  return Wire{}.u8(4).u8(1).u16(0).u32(keysym).u8(4).u8(0).u16(0).u32(keysym);
}

Bytes letter(int i) {
  return Bytes(1, static_cast<char>('a' + i % 26));
}

// Through the handshake, then the server stops reading: the driver still
// holds bytes to send and has no room for more.
struct Stalled : ::testing::Test {
  Harness h;
  Stalled() {
    h.run_handshake();
    h.driver.unsent = 4096;
    h.driver.room = 0;
    h.driver.writes.clear();
    h.driver.sent.clear();
  }
  // The server reads again: the queue empties and writes are taken.
  void resume() {
    h.driver.unsent = 0;
    h.driver.room.reset();
  }
  void pass_with_key(const Bytes& key) {
    h.platform.keys = {key};
    main_loop_pass(h.p);
  }
};

TEST_F(Stalled, KeysWaitInOrderAndGoOutOnceTheServerReadsAgain) {
  for (int i = 0; i < 3; ++i)
    pass_with_key(letter(i));
  EXPECT_TRUE(h.driver.writes.empty()) << "no request and no key event while nothing leaves";
  EXPECT_GT(h.driver.refused_writes, 0);
  EXPECT_FALSE(h.p.keyboard.skip_faults) << "the fault mode switches when a key is sent";
  EXPECT_EQ(h.platform.beeps, 0);

  resume();
  main_loop_pass(h.p);
  ASSERT_EQ(h.driver.writes.size(), 4u);
  EXPECT_EQ(h.driver.writes[0][0], 3) << "the pass's request, then the keys";
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(h.driver.writes[1 + i], pair_for('a' + i)) << i;
  EXPECT_TRUE(h.p.keyboard.key_queue.empty());
  EXPECT_TRUE(h.p.keyboard.skip_faults);
}

TEST_F(Stalled, AFullKeyQueueKeepsTheOldestAndRefusesEachNewKeyWithTheBell) {
  const int typed = static_cast<int>(max_queued_keystrokes) + 5;
  for (int i = 0; i < typed; ++i)
    pass_with_key(letter(i));
  EXPECT_EQ(h.platform.beeps, 5);

  resume();
  main_loop_pass(h.p);
  Bytes expected;
  for (std::size_t i = 0; i < max_queued_keystrokes; ++i)
    expected += pair_for(static_cast<std::uint8_t>(letter(static_cast<int>(i))[0]));
  ASSERT_FALSE(h.driver.writes.empty());
  EXPECT_EQ(h.driver.sent.substr(10), expected) << "the first keys typed, whole and in order";
}

TEST_F(Stalled, AltEscEndsAtOnceBehindHeldKeysAndAFullQueue) {
  for (std::size_t i = 0; i < max_queued_keystrokes; ++i)
    pass_with_key("k");
  h.platform.keys = {Bytes("\x00\x01", 2)};
  try {
    main_loop_pass(h.p);
    FAIL() << "the program went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 0);
  }
  EXPECT_TRUE(h.driver.closed);
  EXPECT_EQ(h.platform.beeps, 0) << "Alt+Esc is never refused";
}

TEST_F(Stalled, NoRequestWhileBytesWaitToLeaveAndIdlePassesStillWait) {
  h.driver.room.reset();  // room for writes, but earlier bytes have not left
  const int waits_before = h.platform.waits;
  for (int i = 0; i < 5; ++i)
    main_loop_pass(h.p);
  EXPECT_TRUE(h.driver.writes.empty());
  EXPECT_EQ(h.platform.waits - waits_before, 5) << "each idle pass waits instead of spinning";

  pass_with_key("x");
  ASSERT_EQ(h.driver.writes.size(), 1u) << "a key still goes out when the driver takes it";
  EXPECT_EQ(h.driver.writes[0], pair_for('x'));

  h.driver.unsent = 0;
  main_loop_pass(h.p);
  ASSERT_EQ(h.driver.writes.size(), 2u);
  EXPECT_EQ(h.driver.writes[1], Wire{}.u8(3).u8(1).u16(0).u16(0).u16(640).u16(480).bytes);
}

TEST_F(Stalled, UnderKeysAHeldKeystrokeKeepsTheShiftStateItWasTypedWith) {
  h.p.keyboard.whole_keyboard = true;
  const Bytes left("\x00\x4b", 2);
  h.platform.memory.write(bios_keyboard_flags::segment, bios_keyboard_flags::offset,
                          bios_keyboard_flags::left_shift);
  pass_with_key(left);  // Shift+Left, held
  h.platform.memory.write(bios_keyboard_flags::segment, bios_keyboard_flags::offset, 0);
  pass_with_key("a");  // typed once Shift is up, held behind it

  resume();
  main_loop_pass(h.p);
  Bytes expected;
  for (const auto& [keystroke, flags] :
       {std::pair{left, bios_keyboard_flags::left_shift}, std::pair{Bytes("a"), std::uint8_t{0}}}) {
    for (const KeyAction& a : translate_keystroke(keystroke, flags)) {
      expected += Wire{}.u8(4).u8(a.down ? 1 : 0).u16(0).u32(a.keysym).bytes;
    }
  }
  ASSERT_FALSE(h.driver.writes.empty());
  EXPECT_EQ(h.driver.sent.substr(h.driver.writes[0].size()), expected);
  EXPECT_NE(translate_keystroke(left, bios_keyboard_flags::left_shift),
            translate_keystroke(left, 0))
      << "the case shows nothing unless Shift changes what Left sends";
}

TEST(StalledPut, ARefusedPieceStopsTheWritesAndSaysSo) {
  Harness h;
  h.detect();
  h.driver.room = 1600;  // the first 1500-byte piece fits, the second does not
  EXPECT_FALSE(tcp_put(h.p, 1, Bytes(4000, 'x')));
  EXPECT_EQ(h.driver.writes.size(), 1u);
  EXPECT_EQ(h.driver.refused_writes, 1) << "nothing after the refused piece is tried";
  h.driver.room.reset();
  EXPECT_TRUE(tcp_put(h.p, 1, Bytes(4000, 'x')));
}

}  // namespace
}  // namespace kestrel
