// QEMU's extended key event: announced under "/KEYS" with "/ENCODINGS", and
// once the server has answered it, keys whose record has a scan code go as
// message 255, sub-type 0, with their modifiers as scan-code events of their
// own; every other key, and every key before the answer, as a KeyEvent.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "input/key_events.h"
#include "rfb/messages.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;
using testing::Wire;

constexpr std::int32_t qemu_key = -258;

// Appends one 12-byte message to w and returns w, so calls can build a sequence. The down flag
// takes two bytes here, where a KeyEvent has one byte and then two of padding.
Wire& qemu(Wire& w, bool down, std::uint32_t keysym, std::uint32_t code) {
  return w.u8(255).u8(0).u16(down ? 1 : 0).u32(keysym).u32(code);
}
Wire& key(Wire& w, bool down, std::uint32_t keysym) {
  return w.u8(4).u8(down ? 1 : 0).u16(0).u32(keysym);
}

// A session under the switches, its SetEncodings, and the server's answer
// to the extended key event when `answered`.
struct QemuSession {
  Harness h;
  Bytes set_encodings;

  QemuSession(const char* tail, bool encodings, bool answered) {
    h.platform.tail = tail;
    // Has to come before the handshake, during which SetEncodings goes out; set later, the switch
    // could not change the list captured below.
    if (encodings) h.p.settings.switches.set_value("/ENCODINGS", "");
    h.run_handshake(640, 480);
    for (const Bytes& w : h.driver.writes) {
      // Byte 0 is the client message type, 2 for SetEncodings; if several were written, the last
      // one is kept.
      if (!w.empty() && w[0] == 2) set_encodings = w;
    }
    if (answered) {
      Wire update = testing::update(1);
      // The answer is a rectangle header alone, with no pixel data after it. The cast carries -258
      // as its 32-bit pattern, 0xFFFFFEFE.
      testing::rect(update, 0, 0, 640, 480, static_cast<std::uint32_t>(qemu_key));
      h.driver.serve(update);
      h.passes_until_idle(50);
    }
    h.driver.sent.clear();
  }
  Bytes typed(KeyRecord record) {
    h.platform.records = {std::move(record)};
    h.driver.sent.clear();
    handle_keyboard(h.p);
    return h.driver.sent;
  }
};

bool announces(const Bytes& set_encodings, std::int32_t number) {
  const Bytes wanted = Wire{}.u32(static_cast<std::uint32_t>(number));
  // Entries start after the type, a padding byte and the 16-bit count. Steps of four compare whole
  // entries only, so bytes straddling two entries cannot match; an empty message gives false.
  for (std::size_t at = 4; at + 4 <= set_encodings.size(); at += 4) {
    if (set_encodings.substr(at, 4) == wanted) return true;
  }
  return false;
}

TEST(QemuKeys, AnnouncedOnlyWithKeysBesideEncodings) {
  EXPECT_TRUE(announces(QemuSession("/KEYS", true, false).set_encodings, qemu_key));
  EXPECT_FALSE(announces(QemuSession("", true, false).set_encodings, qemu_key));
  const Bytes designed = QemuSession("/KEYS", false, false).set_encodings;
  EXPECT_EQ(designed, Wire{}.u8(2).u8(0).u16(2).u32(0).u32(2).bytes) << "Raw and RRE, as ever";
}

TEST(QemuKeys, OnceAnsweredKeysGoAsScanCodesWithTheirModifiers) {
  QemuSession s("/KEYS", true, true);
  ASSERT_TRUE(s.h.p.keyboard.qemu_keys);
  Wire w;
  // Modifiers enclose the key: pressed before it and released after it, in reverse order when
  // there are several.
  qemu(w, true, XK_Shift_L, 0x2A);
  qemu(w, true, XK_A, 0x1E);
  qemu(w, false, XK_A, 0x1E);
  qemu(w, false, XK_Shift_L, 0x2A);
  EXPECT_EQ(s.typed({"A", 0x1E, 'A', 'A', key_modifier::left_shift}), w.bytes) << "Shift+a";

  w = {};
  qemu(w, true, XK_ISO_Level3_Shift, 0xB8);
  qemu(w, true, XK_EuroSign, 0x12);
  qemu(w, false, XK_EuroSign, 0x12);
  qemu(w, false, XK_ISO_Level3_Shift, 0xB8);
  EXPECT_EQ(s.typed({"", 0x12, 0, 0x20AC, key_modifier::altgr}), w.bytes) << "AltGr+e: euro";

  w = {};
  qemu(w, true, XK_Control_L, 0x1D);
  qemu(w, true, XK_Alt_L, 0x38);
  // End's own code would be 0x80 | 0x4F = 0xCF; with Ctrl and Alt held both keysym and code become
  // Delete's, 0x80 | 0x53 = 0xD3.
  qemu(w, true, XK_Delete, 0xD3);
  qemu(w, false, XK_Delete, 0xD3);
  qemu(w, false, XK_Alt_L, 0x38);
  qemu(w, false, XK_Control_L, 0x1D);
  EXPECT_EQ(s.typed({Bytes("\0\x9F", 2), 0xE04F, 0, 0, key_modifier::ctrl | key_modifier::alt}),
            w.bytes)
      << "Ctrl+Alt+End: the Delete key's own code";

  w = {};
  qemu(w, true, XK_KP_Divide, 0xB5);
  qemu(w, false, XK_KP_Divide, 0xB5);
  EXPECT_EQ(s.typed({"/", 0xE035, '/', '/', 0}), w.bytes) << "an E0 key: 0x80 | its second byte";

  w = {};
  // A character without a keysym of its own goes as 0x01000000 plus its code point, here 0x4E2D.
  key(w, true, 0x01004E2D);
  key(w, false, 0x01004E2D);
  EXPECT_EQ(s.typed({"", 0, 0, 0x4E2D, 0}), w.bytes) << "no scan code: a KeyEvent";
  w = {};
  key(w, true, XK_F5);
  key(w, false, XK_F5);
  // The record holds only the key's bytes. The 0x3F among them does not count as a scan code, so
  // even an answered session sends a KeyEvent.
  EXPECT_EQ(s.typed({Bytes("\0\x3F", 2)}), w.bytes) << "a terminal's key";
}

TEST(QemuKeys, UntilTheServerAnswersKeyEventsAsEver) {
  QemuSession s("/KEYS", true, false);
  Wire w;
  key(w, true, XK_a);
  key(w, false, XK_a);
  // The record does have a scan code, 0x1E; only the missing answer keeps it a KeyEvent.
  EXPECT_EQ(s.typed({"a", 0x1E, 'a', 'a', 0}), w.bytes);
}

TEST(QemuKeys, WithoutKeysTheAnswerIsAnUnknownEncoding) {
  // Left unanswered by the fixture so that the test can serve the rectangle itself and see how the
  // passes end.
  QemuSession s("", true, false);
  Wire update = testing::update(1);
  testing::rect(update, 0, 0, 640, 480, static_cast<std::uint32_t>(qemu_key));
  s.h.driver.serve(update);
  EXPECT_EQ(s.h.passes_until_idle(50), 1);
  EXPECT_EQ(s.h.platform.lines().back(), "Unknown rectangle encoding -258. Exiting to DOS.");
}

}  // namespace
}  // namespace kestrel
