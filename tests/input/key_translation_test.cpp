// "/KEYS": every keystroke as the server receives it, with the switch (the
// keys of an X keyboard, modifiers around) and without it (the press and
// release of the specified key). Keysyms come from the X headers, scan codes
// and characters from the PC's tables written out here, so a slip in the
// translation's own tables shows.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "input/key_events.h"
#include "input/key_translation.h"
#include "session/startup.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;
using testing::Wire;

constexpr std::uint8_t right_shift = 0x01, left_shift = 0x02, ctrl = 0x04, alt = 0x08;

// The key pressed and released inside the modifiers, pressed in the order
// given and released the other way round.
std::vector<KeyAction> held(std::vector<std::uint32_t> modifiers, std::uint32_t keysym) {
  std::vector<KeyAction> out;
  for (auto m : modifiers)
    out.push_back({true, m});
  out.push_back({true, keysym});
  out.push_back({false, keysym});
  std::reverse(modifiers.begin(), modifiers.end());
  for (auto m : modifiers)
    out.push_back({false, m});
  return out;
}

Bytes wire(const std::vector<KeyAction>& actions) {
  Wire w;
  for (const KeyAction& a : actions)
    w.u8(4).u8(a.down ? 1 : 0).u16(0).u32(a.keysym);
  return w;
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

// What goes out for one keystroke typed with these BIOS keyboard flags:
// the bytes of every write, joined, and how many writes there were.
struct Sent {
  Bytes bytes;
  std::size_t writes = 0;
};
Sent send(BytesView keystroke, std::uint8_t flags, bool keys_switch) {
  Harness h;
  h.detect();
  h.p.keyboard.whole_keyboard = keys_switch;
  h.platform.memory.write(0x0040, 0x0017, flags);
  h.platform.keys = {Bytes(keystroke)};
  handle_keyboard(h.p);
  Sent sent;
  for (const Bytes& w : h.driver.writes)
    sent.bytes += w;
  sent.writes = h.driver.writes.size();
  EXPECT_TRUE(h.p.keyboard.skip_faults);
  return sent;
}

// What the specified rule sends without the switch: the byte itself, the
// four keys with a 0xFF00 keysym, and 0 for every two-byte keystroke.
Bytes specified_pair(BytesView keystroke) {
  std::uint32_t key = byte_at(keystroke, 0);
  if (key == 0x08 || key == 0x09 || key == 0x0D || key == 0x1B) key |= 0xFF00;
  return wire(held({}, key));
}

struct Case {
  std::string what;
  Bytes keystroke;
  std::uint8_t flags;
  std::vector<KeyAction> expected;  // empty: nothing is sent
};

void check(const Case& c) {
  const Sent with = send(c.keystroke, c.flags, true);
  EXPECT_EQ(with.bytes, wire(c.expected)) << c.what << ": expected " << describe(c.expected);
  EXPECT_EQ(with.writes, c.expected.empty() ? 0u : 1u) << c.what << ": one write per keystroke";
  const Sent without = send(c.keystroke, c.flags, false);
  EXPECT_EQ(without.bytes, specified_pair(c.keystroke)) << c.what << " without /KEYS";
}

Bytes scan(int code) {
  return Bytes{'\0', static_cast<char>(code)};
}

// Characters typed with Shift on a US PC keyboard.
const std::string shifted = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()_+{}|:\"<>?~";

// What Python's cp437 codec gives for bytes 0x80-0xFF.
const std::u32string cp437_upper =
    U"ÇüéâäàåçêëèïîìÄÅ"        // 80-8F
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"        // 90-9F
    U"áíóúñÑªº¿⌐¬½¼¡«»"        // A0-AF
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"        // B0-BF
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"        // C0-CF
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"        // D0-DF
    U"αßΓπΣσµτΦΘΩδ∞φε∩"        // E0-EF
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";  // F0-FF

TEST(KeysSwitch, EveryOneByteKeystroke) {
  ASSERT_EQ(cp437_upper.size(), 128u);
  // The flags do not change a character: it says itself how it was typed,
  // and AltGr, which the flags show as Alt, types characters.
  for (std::uint8_t flags : {0, left_shift | ctrl | alt}) {
    for (int b = 1; b <= 0xFF; ++b) {
      std::vector<KeyAction> expected;
      const char c = static_cast<char>(b);
      if (b == 0x08 || b == 0x09 || b == 0x0D || b == 0x1B) {
        expected = held({}, 0xFF00u | static_cast<std::uint32_t>(b));
      } else if (b <= 26) {
        expected = held({XK_Control_L}, XK_a + static_cast<std::uint32_t>(b - 1));
      } else if (b < 0x20) {
        const std::uint32_t keys[] = {XK_backslash, XK_bracketright, XK_6, XK_minus};
        expected = held({XK_Control_L}, keys[b - 0x1C]);
      } else if (b == 0x7F) {
        expected = held({XK_Control_L}, XK_BackSpace);
      } else if (b < 0x7F) {
        expected = shifted.find(c) != std::string::npos ? held({XK_Shift_L}, c) : held({}, c);
      } else {
        const char32_t character = cp437_upper[static_cast<std::size_t>(b - 0x80)];
        const std::uint32_t keysym = character >= 0xA0 && character <= 0xFF
                                         ? static_cast<std::uint32_t>(character)
                                         : 0x01000000u + static_cast<std::uint32_t>(character);
        expected = held({}, keysym);
        EXPECT_EQ(cp437_keysym(static_cast<std::uint8_t>(b)), keysym) << "byte " << b;
      }
      check({"byte " + std::to_string(b) + " flags " + std::to_string(flags), Bytes(1, c), flags,
             expected});
    }
  }
}

TEST(KeysSwitch, ThreeCharactersSpelledOut) {
  check({"e acute", "\x82", 0, {{true, XK_eacute}, {false, XK_eacute}}});
  check({"sharp s", "\xe1", 0, {{true, XK_ssharp}, {false, XK_ssharp}}});
  check({"exclamation mark",
         "!",
         0,
         {{true, XK_Shift_L}, {true, XK_exclam}, {false, XK_exclam}, {false, XK_Shift_L}}});
  check({"Ctrl+C",
         "\x03",
         ctrl,
         {{true, XK_Control_L}, {true, XK_c}, {false, XK_c}, {false, XK_Control_L}}});
  check({"Greek alpha", "\xe0", 0, {{true, 0x010003B1}, {false, 0x010003B1}}});
}

// The cursor and editing keys: the BIOS codes of the key alone, with Ctrl
// and with Alt; with Shift the code is the plain one and the flags tell.
struct CursorKey {
  const char* name;
  std::uint32_t keysym;
  int plain, with_ctrl, with_alt;
};
const CursorKey cursor_keys[] = {
    {"Up", XK_Up, 0x48, 0x8D, 0x98},         {"Down", XK_Down, 0x50, 0x91, 0xA0},
    {"Left", XK_Left, 0x4B, 0x73, 0x9B},     {"Right", XK_Right, 0x4D, 0x74, 0x9D},
    {"Home", XK_Home, 0x47, 0x77, 0x97},     {"End", XK_End, 0x4F, 0x75, 0x9F},
    {"PgUp", XK_Prior, 0x49, 0x84, 0x99},    {"PgDn", XK_Next, 0x51, 0x76, 0xA1},
    {"Insert", XK_Insert, 0x52, 0x92, 0xA2}, {"Delete", XK_Delete, 0x53, 0x93, 0xA3},
};

TEST(KeysSwitch, CursorAndEditingKeysWithEachModifier) {
  for (const CursorKey& k : cursor_keys) {
    const std::string n = k.name;
    const Case cases[] = {
        {n, scan(k.plain), 0, held({}, k.keysym)},
        {"Shift+" + n, scan(k.plain), left_shift, held({XK_Shift_L}, k.keysym)},
        {"right Shift+" + n, scan(k.plain), right_shift, held({XK_Shift_L}, k.keysym)},
        {"Ctrl+" + n, scan(k.with_ctrl), ctrl, held({XK_Control_L}, k.keysym)},
        {"Ctrl+" + n + ", flags clear", scan(k.with_ctrl), 0, held({XK_Control_L}, k.keysym)},
        {"Alt+" + n, scan(k.with_alt), alt, held({XK_Alt_L}, k.keysym)},
        {"Ctrl+Shift+" + n, scan(k.with_ctrl), ctrl | left_shift,
         held({XK_Shift_L, XK_Control_L}, k.keysym)},
        {"Num Lock and Caps Lock on, " + n, scan(k.plain), 0x60, held({}, k.keysym)},
    };
    for (const Case& c : cases)
      check(c);
  }
}

struct FunctionKey {
  const char* name;
  std::uint32_t keysym;
  int plain, with_shift, with_ctrl, with_alt;
};
const FunctionKey function_keys[] = {
    {"F1", XK_F1, 0x3B, 0x54, 0x5E, 0x68},   {"F2", XK_F2, 0x3C, 0x55, 0x5F, 0x69},
    {"F3", XK_F3, 0x3D, 0x56, 0x60, 0x6A},   {"F4", XK_F4, 0x3E, 0x57, 0x61, 0x6B},
    {"F5", XK_F5, 0x3F, 0x58, 0x62, 0x6C},   {"F6", XK_F6, 0x40, 0x59, 0x63, 0x6D},
    {"F7", XK_F7, 0x41, 0x5A, 0x64, 0x6E},   {"F8", XK_F8, 0x42, 0x5B, 0x65, 0x6F},
    {"F9", XK_F9, 0x43, 0x5C, 0x66, 0x70},   {"F10", XK_F10, 0x44, 0x5D, 0x67, 0x71},
    {"F11", XK_F11, 0x85, 0x87, 0x89, 0x8B}, {"F12", XK_F12, 0x86, 0x88, 0x8A, 0x8C},
};

TEST(KeysSwitch, FunctionKeysWithEachModifier) {
  for (const FunctionKey& k : function_keys) {
    const std::string n = k.name;
    const Case cases[] = {
        {n, scan(k.plain), 0, held({}, k.keysym)},
        {"Shift+" + n, scan(k.with_shift), left_shift, held({XK_Shift_L}, k.keysym)},
        {"Ctrl+" + n, scan(k.with_ctrl), ctrl, held({XK_Control_L}, k.keysym)},
        {"Alt+" + n, scan(k.with_alt), alt, held({XK_Alt_L}, k.keysym)},
        {"Alt+" + n + ", flags clear", scan(k.with_alt), 0, held({XK_Alt_L}, k.keysym)},
        {"Ctrl+Alt+" + n, scan(k.with_alt), ctrl | alt, held({XK_Control_L, XK_Alt_L}, k.keysym)},
        {"Shift+Alt+" + n, scan(k.with_alt), alt | left_shift,
         held({XK_Shift_L, XK_Alt_L}, k.keysym)},
    };
    for (const Case& c : cases)
      check(c);
  }
  check({"Alt+F4 spelled out",
         scan(0x6B),
         alt,
         {{true, XK_Alt_L}, {true, XK_F4}, {false, XK_F4}, {false, XK_Alt_L}}});
}

// Alt with a character key: the PC's scan code set 1, and the Alt codes of
// the top row.
struct AltKey {
  int scan;
  char plain, shifted;
};
const AltKey alt_keys[] = {
    {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},  {0x13, 'r', 'R'}, {0x14, 't', 'T'},
    {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},  {0x18, 'o', 'O'}, {0x19, 'p', 'P'},
    {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},  {0x1F, 's', 'S'}, {0x20, 'd', 'D'},
    {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},  {0x24, 'j', 'J'}, {0x25, 'k', 'K'},
    {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'}, {0x29, '`', '~'}, {0x2B, '\\', '|'},
    {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},  {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},
    {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},  {0x34, '.', '>'}, {0x35, '/', '?'},
    {0x39, ' ', ' '}, {0x78, '1', '!'}, {0x79, '2', '@'},  {0x7A, '3', '#'}, {0x7B, '4', '$'},
    {0x7C, '5', '%'}, {0x7D, '6', '^'}, {0x7E, '7', '&'},  {0x7F, '8', '*'}, {0x80, '9', '('},
    {0x81, '0', ')'}, {0x82, '-', '_'}, {0x83, '=', '+'},
};

TEST(KeysSwitch, AltWithEveryCharacterKey) {
  for (const AltKey& k : alt_keys) {
    const std::string n = std::string("Alt+") + k.plain;
    const std::uint32_t plain = static_cast<std::uint8_t>(k.plain);
    const std::uint32_t shifted_key = static_cast<std::uint8_t>(k.shifted);
    check({n, scan(k.scan), alt, held({XK_Alt_L}, plain)});
    check(
        {"Shift+" + n, scan(k.scan), alt | left_shift, held({XK_Shift_L, XK_Alt_L}, shifted_key)});
  }
}

TEST(KeysSwitch, KeysWithCodesOfTheirOwn) {
  const Case cases[] = {
      {"Ctrl+@", scan(0x03), ctrl, held({XK_Control_L}, XK_2)},
      {"Ctrl+Shift+@", scan(0x03), ctrl | left_shift, held({XK_Shift_L, XK_Control_L}, XK_at)},
      {"Alt+Backspace", scan(0x0E), alt, held({XK_Alt_L}, XK_BackSpace)},
      {"Shift+Tab", scan(0x0F), left_shift, held({XK_Shift_L}, XK_Tab)},
      {"Ctrl+Tab", scan(0x94), ctrl, held({XK_Control_L}, XK_Tab)},
      {"Alt+Tab", scan(0xA5), alt, held({XK_Alt_L}, XK_Tab)},
      {"Alt+Enter", scan(0x1C), alt, held({XK_Alt_L}, XK_Return)},
      {"Ctrl+PrtSc", scan(0x72), ctrl, held({XK_Control_L}, XK_Print)},
      {"keypad 5", scan(0x4C), 0, held({}, XK_KP_Begin)},
      {"Ctrl+keypad 5", scan(0x8F), ctrl, held({XK_Control_L}, XK_KP_Begin)},
      {"Alt+keypad *", scan(0x37), alt, held({XK_Alt_L}, XK_KP_Multiply)},
      {"Alt+keypad -", scan(0x4A), alt, held({XK_Alt_L}, XK_KP_Subtract)},
      {"Alt+keypad +", scan(0x4E), alt, held({XK_Alt_L}, XK_KP_Add)},
      {"Alt+keypad /", scan(0xA4), alt, held({XK_Alt_L}, XK_KP_Divide)},
      {"Alt+keypad Enter", scan(0xA6), alt, held({XK_Alt_L}, XK_KP_Enter)},
      {"Ctrl+keypad -", scan(0x8E), ctrl, held({XK_Control_L}, XK_KP_Subtract)},
      {"Ctrl+keypad +", scan(0x90), ctrl, held({XK_Control_L}, XK_KP_Add)},
      {"Ctrl+keypad /", scan(0x95), ctrl, held({XK_Control_L}, XK_KP_Divide)},
      {"Ctrl+keypad *", scan(0x96), ctrl, held({XK_Control_L}, XK_KP_Multiply)},
      // Codes no PC key gives: nothing at all goes out, not key 0.
      {"code 0x02", scan(0x02), 0, {}},
      {"code 0xFF", scan(0xFF), alt, {}},
  };
  for (const Case& c : cases)
    check(c);
}

TEST(KeysSwitch, CtrlAltEndSendsCtrlAltDeleteAndEndKeepsItselfOtherwise) {
  // The BIOS gives Alt's code with Ctrl held too; the flags tell.
  const Case cases[] = {
      {"Ctrl+Alt+End", scan(0x9F), ctrl | alt, held({XK_Control_L, XK_Alt_L}, XK_Delete)},
      {"Ctrl+Alt+Shift+End", scan(0x9F), ctrl | alt | left_shift,
       held({XK_Shift_L, XK_Control_L, XK_Alt_L}, XK_Delete)},
      {"Alt+Ctrl's code", scan(0x75), ctrl | alt, held({XK_Control_L, XK_Alt_L}, XK_Delete)},
      {"Alt+End", scan(0x9F), alt, held({XK_Alt_L}, XK_End)},
      {"Ctrl+End", scan(0x75), ctrl, held({XK_Control_L}, XK_End)},
      {"Ctrl+Alt+Home", scan(0x97), ctrl | alt, held({XK_Control_L, XK_Alt_L}, XK_Home)},
  };
  for (const Case& c : cases)
    check(c);
}

TEST(KeysSwitch, EachKeystrokeKeepsTheFlagsOfTheMomentItWasCaptured) {
  // A Raw row captures Left with Shift held; Shift is up by the time the
  // keyboard step captures the second Left and sends both.
  Harness h;
  h.detect();
  h.p.keyboard.whole_keyboard = true;
  int polls = 0;
  h.platform.on_poll_key = [&]() -> Bytes {
    h.platform.memory.write(0x0040, 0x0017, ++polls == 1 ? left_shift : 0);
    return scan(0x4B);
  };
  capture_keystroke(h.p);
  handle_keyboard(h.p);
  ASSERT_EQ(h.driver.writes.size(), 2u);
  EXPECT_EQ(h.driver.writes[0], wire(held({XK_Shift_L}, XK_Left)));
  EXPECT_EQ(h.driver.writes[1], wire(held({}, XK_Left)));
  EXPECT_TRUE(h.p.keyboard.key_flags.empty());
}

TEST(KeysSwitch, AltEscStillEndsTheProgramAndSendsNothing) {
  Harness h;
  h.detect();
  h.p.keyboard.whole_keyboard = true;
  h.p.session.connection_handle = 7;
  h.driver.handle = 7;
  h.platform.memory.write(0x0040, 0x0017, alt);
  h.platform.keys = {scan(0x01)};
  EXPECT_THROW(handle_keyboard(h.p), ProgramEnd);
  EXPECT_TRUE(h.driver.writes.empty());
  EXPECT_TRUE(h.driver.closed);
}

TEST(KeysSwitch, TheTailTurnsItOnAnywhereAndWithOtherSwitches) {
  const std::pair<const char*, bool> tails[] = {
      {"/KEYS", true},       {"/INFO /KEYS /COLOR", true},
      {"/COLOR/KEYS", true}, {"", false},
      {"/KEY", false},       {"/INFO", false},
  };
  for (const auto& [tail, on] : tails) {
    Harness h;
    h.platform.tail = tail;
    start_up(h.p);
    EXPECT_EQ(h.p.keyboard.whole_keyboard, on) << "tail " << tail;
  }
}

}  // namespace
}  // namespace kestrel
