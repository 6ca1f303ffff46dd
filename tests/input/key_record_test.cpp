// "/KEYS" with the wider keystroke record: what goes out for the keys the
// PC's two-byte poll cannot tell apart or has no code for. Keysyms from the
// X headers; scan codes of the PC's set 1 written out here.
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "input/key_events.h"
#include "input/key_translation.h"
#include "input/unicode_keysyms.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

namespace m = key_modifier;
using testing::Harness;
using testing::Wire;

std::vector<KeyAction> held(std::vector<std::uint32_t> modifiers, std::uint32_t keysym) {
  std::vector<KeyAction> out;
  for (auto k : modifiers)
    out.push_back({true, k});
  out.push_back({true, keysym});
  out.push_back({false, keysym});
  std::reverse(modifiers.begin(), modifiers.end());
  for (auto k : modifiers)
    out.push_back({false, k});
  return out;
}

std::string describe(const std::vector<KeyAction>& actions) {
  std::string out;
  char item[24];
  for (const KeyAction& a : actions) {
    std::snprintf(item, sizeof item, "%s%X ", a.down ? "+" : "-", a.keysym);
    out += item;
  }
  return out;
}

struct Case {
  const char* what;
  KeyRecord record;
  std::vector<KeyAction> expected;  // empty: nothing goes out
};

constexpr std::uint8_t shift = m::left_shift;
constexpr std::uint8_t num = m::num_lock;

// GCC 12's optimiser takes the strings of this long table of aggregates for
// uninitialised (the release build): a false report, kept out of this test.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST(KeyRecords, TheKeysOfAnXKeyboard) {
  const Case cases[] = {
      // Modifiers the PC's poll folds away.
      {"Ctrl+Shift+C",
       {"\x03", 0x2E, 0, 'C', m::ctrl | shift},
       held({XK_Shift_L, XK_Control_L}, XK_C)},
      {"Ctrl+1", {"", 0x02, 0, '1', m::ctrl}, held({XK_Control_L}, XK_1)},
      {"Ctrl+Space", {Bytes("\0\x03", 2), 0x39, 0, ' ', m::ctrl}, held({XK_Control_L}, XK_space)},
      {"Ctrl+[", {"\x1b", 0x1A, 0, '[', m::ctrl}, held({XK_Control_L}, XK_bracketleft)},
      {"Shift+Space", {" ", 0x39, ' ', ' ', shift}, held({XK_Shift_L}, XK_space)},
      {"right Shift+a", {"A", 0x1E, 'A', 'A', m::right_shift}, held({XK_Shift_R}, XK_A)},
      {"Ctrl+Return", {"\r", 0x1C, 0, 0, m::ctrl}, held({XK_Control_L}, XK_Return)},
      {"Shift+Return", {"\r", 0x1C, 0, 0, shift}, held({XK_Shift_L}, XK_Return)},
      {"Ctrl+BackSpace", {"\b", 0x0E, 0, 0, m::ctrl}, held({XK_Control_L}, XK_BackSpace)},
      {"Shift+Tab, Tab as TigerVNC sends it",
       {Bytes("\0\x0F", 2), 0x0F, 0, 0, shift},
       held({XK_Shift_L}, XK_Tab)},
      {"euro on a key remapped for it", {"", 0xE037, 0, 0x20AC, 0}, held({}, XK_EuroSign)},
      {"Ctrl+Alt+End",
       {Bytes("\0\x9F", 2), 0xE04F, 0, 0, m::ctrl | m::alt},
       held({XK_Control_L, XK_Alt_L}, XK_Delete)},
      // The keypad, by scan code: Num Lock and Shift choose.
      {"keypad 1, Num Lock on", {"1", 0x4F, '1', '1', num}, held({}, XK_KP_1)},
      {"keypad 1, Num Lock off", {"", 0x4F, 0, 0, 0}, held({}, XK_KP_End)},
      {"Shift+keypad 1, Num Lock on", {"", 0x4F, 0, 0, num | shift}, held({XK_Shift_L}, XK_KP_End)},
      {"keypad 5, Num Lock off", {"", 0x4C, 0, 0, 0}, held({}, XK_KP_Begin)},
      {"keypad .", {".", 0x53, '.', '.', num}, held({}, XK_KP_Decimal)},
      {"keypad Enter", {"\r", 0xE01C, 0, 0, num}, held({}, XK_KP_Enter)},
      {"keypad +", {"+", 0x4E, '+', '+', num}, held({}, XK_KP_Add)},
      {"keypad /", {"/", 0xE035, '/', '/', 0}, held({}, XK_KP_Divide)},
      {"keypad *", {"*", 0x37, '*', '*', 0}, held({}, XK_KP_Multiply)},
      {"keypad -", {"-", 0x4A, '-', '-', 0}, held({}, XK_KP_Subtract)},
      // The cursor keys beside it stay themselves.
      {"End", {Bytes("\0\x4F", 2), 0xE04F, 0, 0, num}, held({}, XK_End)},
      // Keys with no PC code.
      {"Super", {"", 0xE05B, 0, 0, m::super}, held({}, XK_Super_L)},
      {"right Super", {"", 0xE05C, 0, 0, 0}, held({}, XK_Super_R)},
      {"Super+e", {"e", 0x12, 'e', 'e', m::super}, held({XK_Super_L}, XK_e)},
      {"Menu", {"", 0xE05D, 0, 0, 0}, held({}, XK_Menu)},
      {"Pause", {"", 0xE046, 0, 0, 0}, held({}, XK_Pause)},
      {"Print", {"", 0xE037, 0, 0, 0}, held({}, XK_Print)},
      {"Caps Lock", {"", 0x3A, 0, 0, 0}, held({}, XK_Caps_Lock)},
      {"Num Lock", {"", 0x45, 0, 0, num}, held({}, XK_Num_Lock)},
      {"AltGr+q: @", {"@", 0x10, '@', '@', m::altgr}, held({XK_ISO_Level3_Shift}, XK_at)},
      // Characters beyond code page 437: legacy keysyms, else Unicode ones.
      {"euro", {"", 0x12, 0, 0x20AC, m::altgr}, held({XK_ISO_Level3_Shift}, XK_EuroSign)},
      {"l with stroke", {"", 0, 0, 0x142, 0}, held({}, XK_lstroke)},
      {"c with caron", {"", 0, 0, 0x10D, 0}, held({}, XK_ccaron)},
      {"o with double acute", {"", 0, 0, 0x151, 0}, held({}, XK_odoubleacute)},
      {"Cyrillic zhe", {"", 0, 0, 0x436, 0}, held({}, XK_Cyrillic_zhe)},
      {"a Han character", {"", 0, 0, 0x4E2D, 0}, held({}, 0x01004E2D)},
      {"e acute, in code page 437", {"\x82", 0x12, 0x82, 0xE9, 0}, held({}, XK_eacute)},
      // Keys that send nothing by themselves.
      {"Shift alone", {"", 0x2A, 0, 0, shift}, {}},
      {"Scroll Lock", {"", 0x46, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    const auto got = translate_key_record(c.record, 0);
    EXPECT_EQ(got, c.expected) << c.what << ": got " << describe(got) << ", expected "
                               << describe(c.expected);
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(KeyRecords, ARecordThatSaysNoMoreThanItsKeystrokeGoesAsBefore) {
  for (const Bytes& key : {Bytes("a"), Bytes("\x03"), Bytes("\0\x4B", 2), Bytes("\x82")}) {
    EXPECT_EQ(translate_key_record(KeyRecord{key}, 0x04), translate_keystroke(key, 0x04));
  }
}

TEST(KeyRecords, TheCharacterTable) {
  EXPECT_EQ(keysym_of_character('a'), 'a');
  EXPECT_EQ(keysym_of_character(0xFF), 0xFFu);
  EXPECT_EQ(keysym_of_character(0x1F), 0u);
  EXPECT_EQ(keysym_of_character(0x85), 0u) << "a C1 control";
  EXPECT_EQ(keysym_of_character(0x10FFFF), 0x0110FFFFu);
  for (std::size_t i = 1; i < unicode_keysym_count; ++i)
    ASSERT_LT(unicode_keysyms[i - 1].code_point, unicode_keysyms[i].code_point) << i;
}

// Through the key queue: a record with no PC code takes a place of its own,
// Alt+Esc among records still ends, and without "/KEYS" such a key is never
// asked for.
TEST(KeyRecords, RecordsTakeTheirPlaceInTheQueue) {
  Harness h;
  h.detect();
  h.p.keyboard.whole_keyboard = true;
  h.platform.records = {KeyRecord{"", 0xE05B, 0, 0, 0}, KeyRecord{"a", 0x1E, 'a', 'a', 0}};
  handle_keyboard(h.p);
  handle_keyboard(h.p);
  Wire w;
  for (auto k : {XK_Super_L, XK_a})
    w.u8(4).u8(1).u16(0).u32(k).u8(4).u8(0).u16(0).u32(k);
  EXPECT_EQ(h.driver.sent, w.bytes);
  EXPECT_TRUE(h.p.keyboard.key_records.empty());
  h.platform.records = {KeyRecord{Bytes("\0\x01", 2), 0x01, 0, 0, m::alt}};
  EXPECT_THROW(handle_keyboard(h.p), ProgramEnd);
}

}  // namespace
}  // namespace kestrel
