// Key events as the server receives them, Alt+Esc, and the fault switch that
// the first key sent turns on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "input/key_events.h"
#include "program/driver_state.h"
#include "session/main_loop.h"
#include "session/startup.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;
using testing::Wire;

// Builds two eight-byte key events back to back, press then release: type 4, the down flag, two
// bytes of padding and the keysym. keys_sent steps through writes by this 16-byte layout, so the
// two must change together.
Bytes pair_for(std::uint32_t keysym) {
  return Wire{}.u8(4).u8(1).u16(0).u32(keysym).u8(4).u8(0).u16(0).u32(keysym);
}

// A keystroke is one byte for a character, or a zero byte followed by a scan code for a key that
// has none.
struct KeyCase {
  Bytes keystroke;
  std::uint32_t keysym;
  const char* what;
};

// GoogleTest finds this through argument-dependent lookup and prints the case's name in failures
// instead of a dump of its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.what;
}

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, EachKeystrokeGoesOutAsOnePressAndReleasePair) {
  const KeyCase& c = GetParam();
  Harness h;
  h.detect();
  h.platform.keys = {c.keystroke};
  handle_keyboard(h.p);
  // Press and release have to share a single write, and one call both takes the key from the
  // platform and sends it.
  ASSERT_EQ(h.driver.writes.size(), 1u) << c.what;
  EXPECT_EQ(h.driver.writes[0], pair_for(c.keysym)) << c.what;
  EXPECT_TRUE(h.p.keyboard.key_queue.empty());
  EXPECT_TRUE(h.p.keyboard.skip_faults);
}

// These keysyms hold without "/KEYS": Backspace, Tab, Enter and Esc gain 0xFF00, as 0x0D becomes
// 0xFF0D, other single bytes go out unchanged, and two-byte keystrokes all become 0. Those need an
// explicit length, since their leading zero would otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    ::testing::Values(KeyCase{"a", 0x61, "letter a"}, KeyCase{"\r", 0xFF0D, "Enter"},
                      KeyCase{"\x1b", 0xFF1B, "Esc"}, KeyCase{"\b", 0xFF08, "Backspace"},
                      KeyCase{"\t", 0xFF09, "Tab"}, KeyCase{"\x03", 0x03, "Ctrl+C"},
                      KeyCase{"\x82", 0x82, "CP437 e acute, untranslated"},
                      KeyCase{"\xff", 0xFF, "byte 255"},
                      KeyCase{Bytes("\x00\x48", 2), 0, "cursor up"},
                      KeyCase{Bytes("\x00\x3b", 2), 0, "F1"}),
    [](const ::testing::TestParamInfo<KeyCase>& param_info) {
      // Test names may hold only letters, digits and underscores, so "Ctrl+C" becomes "Ctrl_C".
      // Two descriptions that differ only in punctuation would collide.
      std::string name;
      for (char c : std::string(param_info.param.what))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(Keyboard, NoKeystrokeSendsNothing) {
  Harness h;
  handle_keyboard(h.p);
  EXPECT_TRUE(h.driver.writes.empty());
  EXPECT_FALSE(h.p.keyboard.skip_faults);
}

TEST(Keyboard, AltEscClosesAndEndsSendingNothingForItOrWhatIsQueuedBehindIt) {
  Harness h;
  h.detect();
  // No start_up opens a connection here, so both sides are given the same handle by hand.
  h.p.session.connection_handle = 7;
  h.driver.handle = 7;
  // Each queue entry is a length byte and then its keystroke: 2, 0, 1 is Alt+Esc and 1, 'z' is the
  // letter.
  h.p.keyboard.key_queue = Bytes("\x02\x00\x01\x01z", 5);  // Alt+Esc, then z
  try {
    handle_keyboard(h.p);
    FAIL() << "the program went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 0);
  }
  EXPECT_TRUE(h.driver.writes.empty());
  EXPECT_TRUE(h.driver.closed);
  // The index counts driver calls from the harness's start, so another call made before the close
  // would shift it.
  EXPECT_EQ(h.driver.calls[1].bx, 7) << "the program's own connection is closed";
  EXPECT_EQ(h.platform.events.back(), "end_program");
  EXPECT_TRUE(h.console_empty());
}

TEST(Keyboard, MalformedEntriesSendWhatIsThereAndEmptyTheQueue) {
  Harness h;
  h.detect();
  h.p.keyboard.key_queue = Bytes("\x00\x03q", 3);  // an empty entry, then one promising 3 bytes
  handle_keyboard(h.p);
  ASSERT_EQ(h.driver.writes.size(), 1u);
  // The entry of length 0 produces no event, and the one promising three bytes is cut to the
  // single byte left, 'q'.
  EXPECT_EQ(h.driver.writes[0], pair_for('q'));
  EXPECT_TRUE(h.p.keyboard.key_queue.empty());
}

TEST(Keyboard, KeysTypedDuringTheHandshakeWaitAndGoOutInOrderOnceItIsThrough) {
  Harness h;
  h.server.play(h.driver, testing::handshake_turns(), false);
  start_up(h.p);
  h.platform.keys = {"k"};
  main_loop_pass(h.p);  // the version
  h.platform.keys = {"l"};
  main_loop_pass(h.p);  // security
  ASSERT_EQ(h.p.session.protocol_state, ProtocolState::server_init);
  ASSERT_EQ(h.driver.writes.size(), 2u) << "no key event between the handshake's messages";
  EXPECT_EQ(h.driver.writes[0], "RFB 003.003\n");
  EXPECT_EQ(h.driver.writes[1], "\x01");
  EXPECT_FALSE(h.p.keyboard.skip_faults) << "the fault mode switches only when a key is sent";

  main_loop_pass(h.p);  // ServerInit, its messages, then the waiting keys
  ASSERT_EQ(h.p.session.protocol_state, ProtocolState::running);
  // Two handshake writes, two more after ServerInit, two update requests of type 3, then one pair
  // for each key.
  ASSERT_EQ(h.driver.writes.size(), 8u);
  EXPECT_EQ(h.driver.writes[4][0], 3) << "the first request comes before the keys";
  EXPECT_EQ(h.driver.writes[5][0], 3) << "then the incremental one";
  EXPECT_EQ(h.driver.writes[6], pair_for('k'));
  EXPECT_EQ(h.driver.writes[7], pair_for('l'));
  EXPECT_TRUE(h.p.keyboard.key_queue.empty());
  EXPECT_TRUE(h.p.keyboard.skip_faults);
}

TEST(Keyboard, AltEscDuringTheHandshakeEndsAtOnceBehindHeldKeys) {
  Harness h;
  h.server.play(h.driver, testing::handshake_turns(), false);
  start_up(h.p);
  // Each pass takes one keystroke, so the first holds "k" and the second meets Alt+Esc with "k"
  // still queued ahead of it.
  h.platform.keys = {"k", Bytes("\x00\x01", 2)};
  main_loop_pass(h.p);
  try {
    main_loop_pass(h.p);
    FAIL() << "the program went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 0);
  }
  EXPECT_TRUE(h.driver.closed);
  ASSERT_EQ(h.driver.writes.size(), 2u);
  EXPECT_EQ(h.driver.writes[1], "\x01") << "nothing for the held key";
}

// The key events written so far, one keysym per press-and-release pair.
std::vector<std::uint32_t> keys_sent(const testing::FakeDriver& driver) {
  std::vector<std::uint32_t> keys;
  for (const Bytes& w : driver.writes) {
    // A write may carry several pairs, and those not starting with type 4 are passed over. Byte 7
    // is the lowest of the press event's keysym, so only keysyms below 256 are reported in full.
    for (std::size_t at = 0; at + 16 <= w.size() && w[at] == 4; at += 16)
      keys.push_back(static_cast<std::uint32_t>(static_cast<std::uint8_t>(w[at + 7])));
  }
  return keys;
}

// A script that types far ahead of a slow handshake: keys beyond a full
// queue wait at the keyboard, none is refused, and all go out in order once
// the handshake is through; the keys typed before the wait's line do not end
// it. An Alt+Esc behind them still ends the program at once.
TEST(Keyboard, KeysTypedFarAheadOfTheHandshakeWaitAtTheKeyboardAndAllGoOut) {
  // The 72 keystrokes beyond the queue's limit have to stay with the platform.
  const std::size_t typed = max_queued_keystrokes + 72;
  std::vector<std::uint32_t> letters;
  // Appends to the shared letters, which must therefore be cleared before a second use.
  auto type_all = [&](Harness& h) {
    for (std::size_t i = 0; i < typed; ++i) {
      letters.push_back('a' + i % 26);
      h.platform.keys.push_back(Bytes(1, static_cast<char>(letters.back())));
    }
  };
  {
    Harness h;
    h.server.play(h.driver, testing::handshake_turns(), false);
    start_up(h.p);
    type_all(h);
    for (std::size_t i = 0; i < typed; ++i)
      hold_keyboard(h.p);  // passes while the server has not answered yet
    // Every one-byte key takes two bytes in the queue, its length and itself.
    EXPECT_EQ(h.p.keyboard.key_queue.size(), 2 * max_queued_keystrokes);
    EXPECT_TRUE(h.platform.keystrokes_held);
    EXPECT_EQ(h.platform.keys.size(), typed - max_queued_keystrokes) << "keys were taken";
    EXPECT_EQ(h.platform.beeps, 0) << "a key was refused";

    // The limit of 1000 passes keeps a stalled handshake from hanging the test.
    for (int pass = 0; pass < 1000 && !h.platform.keys.empty(); ++pass)
      main_loop_pass(h.p);
    ASSERT_EQ(h.p.session.protocol_state, ProtocolState::running);
    EXPECT_EQ(keys_sent(h.driver), letters);
    EXPECT_FALSE(h.platform.keystrokes_held);
    // Holding is switched on once, not again on each pass that finds the queue full.
    EXPECT_EQ(std::count(h.platform.events.begin(), h.platform.events.end(), "hold_keystrokes on"),
              1);
    EXPECT_EQ(h.platform.beeps, 0);
  }
  {
    Harness h;
    h.server.play(h.driver, testing::handshake_turns(), false);
    start_up(h.p);
    letters.clear();
    type_all(h);
    h.platform.keys.push_back(Bytes("\x00\x01", 2));
    // Exactly enough passes to fill the queue, so the next one must find Alt+Esc among the keys
    // still at the keyboard.
    for (std::size_t i = 0; i < max_queued_keystrokes; ++i)
      hold_keyboard(h.p);
    ASSERT_TRUE(h.platform.keystrokes_held);
    try {
      hold_keyboard(h.p);
      FAIL() << "the program went on";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exit_code, 0);
    }
    EXPECT_TRUE(h.driver.closed);
    EXPECT_TRUE(keys_sent(h.driver).empty());
  }
}

TEST(Keyboard, KeysTypedBeforeTheWaitsLineAreNotTheKeyThatEndsIt) {
  Harness h;
  h.server.play(h.driver, testing::handshake_turns(), false);
  start_up(h.p);
  const std::vector<std::uint32_t> letters = {'k', 'l', 'm', 'n', 'o', 'p'};
  for (std::uint32_t c : letters)
    h.platform.keys.push_back(Bytes(1, static_cast<char>(c)));
  while (h.p.session.protocol_state != ProtocolState::running)
    main_loop_pass(h.p);
  EXPECT_EQ(keys_sent(h.driver), letters) << "one was taken as the wait's key";
  // A typed key mistaken for the one that ends the wait would cut it short, leaving fewer waits.
  EXPECT_GE(h.platform.waits, 20) << "the wait did not wait";
}

// A server-made fault: an RRE box whose corner lies beyond 16 bits.
Bytes overflowing_rre() {
  Wire w = testing::update(1);
  // The width of 40000 fits an unsigned 16-bit field but passes 32767, the largest signed value;
  // encoding 2 is RRE.
  testing::rect(w, 0, 0, 40000, 1, 2).u32(0).u8(3);  // no subrectangles, background 3
  return w;
}

TEST(Keyboard, BeforeTheFirstKeyAFaultEndsTheProgramAfterItTheStepIsSkipped) {
  {
    Harness h;
    h.run_handshake();
    h.driver.serve(overflowing_rre());
    // No key has been sent, so skip_faults is still off and the fault ends the program with code
    // 255.
    EXPECT_EQ(h.passes_until_idle(), 255);
    EXPECT_EQ(h.platform.fault, "Overflow");
  }
  {
    Harness h;
    h.run_handshake();
    h.platform.keys = {"x"};
    main_loop_pass(h.p);  // the key goes out and turns the switch on
    ASSERT_TRUE(h.p.keyboard.skip_faults);
    h.driver.serve(overflowing_rre());
    h.driver.serve(Bytes(1, '\x02'));  // a Bell after it still rings
    // No exit code means the program went on. The single beep and the empty buffer show that the
    // skipped step left the Bell behind it readable.
    EXPECT_EQ(h.passes_until_idle(), std::nullopt);
    EXPECT_FALSE(h.platform.fault.has_value());
    EXPECT_EQ(h.platform.beeps, 1);
    EXPECT_TRUE(h.p.session.receive_buffer.empty());
  }
}

}  // namespace
}  // namespace kestrel
