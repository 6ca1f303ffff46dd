/*
 * Feeds raw terminal bytes to a KeyDecoder and checks the PC keystrokes it gives back. Each feed
 * carries an arrival time and each next a current time, both plain numbers of milliseconds, so no
 * test has to sleep. An empty result from next means that no key is ready, either because nothing
 * is left or because the bytes so far are still undecided. The flags and the unmapped character
 * are read between one next and the following one, as they describe the key just given. The table
 * tests start a fresh decoder for each row, so no pending ESC or CR leaks into the next.
 */
#include "host/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel::host {
namespace {

// Keystrokes written readably: "\0H" is 0 and scan code 0x48.
Bytes k(std::string_view s) {
  // A literal passed here ends at its first zero byte, so keys that begin with 0 are written with
  // scan instead.
  return Bytes(s);
}
Bytes scan(int code) {
  // The cast is needed because braces refuse to narrow an int to char; codes such as 0x85 for F11
  // also go past a signed char.
  return Bytes{'\0', static_cast<char>(code)};
}

// Everything fed at once, taken well after the ESC wait.
std::vector<Bytes> decode_all(std::string_view input) {
  KeyDecoder d;
  d.feed(input, 0);
  std::vector<Bytes> keys;
  // Stops at the first empty answer, so next has to step over bytes it drops and go on to the key
  // behind them: for the euro sign and "a" it must give "a" at once, or the list would come out
  // empty.
  for (Bytes key = d.next(1000); !key.empty(); key = d.next(1000))
    keys.push_back(key);
  return keys;
}

// The keys are the whole output expected, so a surplus key fails a row just as a missing one does.
// The input is a std::string so that a row can hold a zero byte.
struct Case {
  const char* name;
  std::string input;
  std::vector<Bytes> keys;
};

TEST(KeyDecoder, Table) {
  // Some inputs are split before a letter or digit because a hex escape swallows every hex digit
  // after it: "\xACa" would be one escape. Pairs are taken from the left, so CR LF CR LF is two
  // Enters while LF CR is also two, and of three ESC the first two make Alt+Esc and the third
  // stands alone.
  const Case cases[] = {
      // Ordinary bytes and the ones a terminal sends differently.
      {"letters", "aZ~", {k("a"), k("Z"), k("~")}},
      {"controls", "\x03\x09", {k("\x03"), k("\t")}},
      {"DEL is Backspace", "\x7f", {k("\b")}},
      {"BS stays", "\b", {k("\b")}},
      {"CR", "\r", {k("\r")}},
      {"LF", "\n", {k("\r")}},
      {"CR LF once", "\r\nx", {k("\r"), k("x")}},
      {"LF CR twice", "\n\r", {k("\r"), k("\r")}},
      {"two CR LF", "\r\n\r\n", {k("\r"), k("\r")}},
      {"NUL is Ctrl+@", std::string("\0", 1), {scan(0x03)}},
      // UTF-8 to the PC's bytes.
      {"e acute", "\xC3\xA9", {k("\x82")}},
      {"box line", "\xE2\x94\x80", {k("\xC4")}},
      {"no CP437 form",
       "\xE2\x82\xAC"
       "a",
       {k("a")}},
      {"stray continuation",
       "\x80"
       "a",
       {k("a")}},
      {"lead cut by ASCII",
       "\xC3"
       "a",
       {k("a")}},
      // Cursor and editing keys in the forms terminals send.
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {scan(0x48), scan(0x50), scan(0x4D), scan(0x4B)}},
      {"application arrows", "\x1bOA\x1bOD", {scan(0x48), scan(0x4B)}},
      {"home end",
       "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {scan(0x47), scan(0x4F), scan(0x47), scan(0x4F), scan(0x47), scan(0x4F)}},
      {"insert delete", "\x1b[2~\x1b[3~", {scan(0x52), scan(0x53)}},
      {"page up down", "\x1b[5~\x1b[6~", {scan(0x49), scan(0x51)}},
      {"modified arrow", "\x1b[1;5C", {scan(0x74)}},  // Ctrl+Right (more below)
      {"shift tab", "\x1b[Z", {scan(0x0F)}},
      // Function keys: xterm, VT220 and the Linux console.
      {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {scan(0x3B), scan(0x3C), scan(0x3D), scan(0x3E)}},
      {"F1-F4 CSI", "\x1b[11~\x1b[14~\x1b[1;2P", {scan(0x3B), scan(0x3E), scan(0x54)}},
      {"F5-F10", "\x1b[15~\x1b[17~\x1b[21~", {scan(0x3F), scan(0x40), scan(0x44)}},
      {"F11 F12", "\x1b[23~\x1b[24~", {scan(0x85), scan(0x86)}},
      {"Linux F1 F5", "\x1b[[A\x1b[[E", {scan(0x3B), scan(0x3F)}},
      {"unknown sequence dropped", "\x1b[99~\x1b[?1hx", {k("x")}},
      // ESC with another key.
      {"Esc Esc is Alt+Esc", "\x1b\x1b", {scan(0x01)}},
      {"Alt+x", "\x1bx", {scan(0x2D)}},
      {"Alt+X", "\x1bX", {scan(0x2D)}},
      {"Alt+1 and Alt+!",
       "\x1b"
       "1\x1b!",
       {scan(0x78), scan(0x78)}},
      {"Alt+Backspace", "\x1b\x7f", {scan(0x0E)}},
      {"Alt+Enter", "\x1b\r\n", {scan(0x1C)}},
      {"ESC then a control", "\x1b\x01", {k("\x1b"), k("\x01")}},
      {"three ESC", "\x1b\x1b\x1b", {scan(0x01), k("\x1b")}},
      {"lone ESC at the end", "a\x1b", {k("a"), k("\x1b")}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_all(c.input), c.keys) << c.name;
}

// xterm's modifier parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8) becomes
// the code the BIOS gives for the key so held, and the flags it keeps at
// 0040:0017 (left Shift 0x02, Ctrl 0x04, Alt 0x08).
TEST(KeyDecoder, ModifiedKeysGiveThePcCodesAndTheBiosFlags) {
  struct Modified {
    const char* name;
    std::string input;
    Bytes key;
    int flags;
  };
  // With parameter 6, 6 - 1 = 5 is Shift 1 + Ctrl 4, so the flags are 0x02 + 0x04 = 0x06. Only one
  // modifier picks the code, Alt before Ctrl before Shift, while the flags keep them all: 7 on F10
  // is Ctrl and Alt, giving Alt's 0x71 with 0x0C. In rxvt's form "$" adds Shift, "^" Ctrl and "@"
  // both, and a shifted function key may have its own number: 28 is already Shift+F5, so "28^" has
  // both flags.
  const Modified cases[] = {
      {"Left", "\x1b[D", scan(0x4B), 0},
      {"modifier 1 is none", "\x1b[1;1D", scan(0x4B), 0},
      {"Shift+Left: plain code", "\x1b[1;2D", scan(0x4B), 0x02},
      {"Alt+Up", "\x1b[1;3A", scan(0x98), 0x08},
      {"Ctrl+Left", "\x1b[1;5D", scan(0x73), 0x04},
      {"Ctrl+Shift+Left", "\x1b[1;6D", scan(0x73), 0x06},
      {"Meta+Left is Alt", "\x1b[1;9D", scan(0x9B), 0x08},
      {"Ctrl+Down", "\x1b[1;5B", scan(0x91), 0x04},
      {"Ctrl+Home", "\x1b[1;5H", scan(0x77), 0x04},
      {"Alt+End", "\x1b[1;3F", scan(0x9F), 0x08},
      {"Ctrl+PgUp", "\x1b[5;5~", scan(0x84), 0x04},
      {"Alt+PgDn", "\x1b[6;3~", scan(0xA1), 0x08},
      {"Alt+Insert", "\x1b[2;3~", scan(0xA2), 0x08},
      {"Ctrl+Delete", "\x1b[3;5~", scan(0x93), 0x04},
      {"Shift+Delete: plain code", "\x1b[3;2~", scan(0x53), 0x02},
      {"Shift+F1", "\x1b[1;2P", scan(0x54), 0x02},
      {"Ctrl+F2", "\x1b[1;5Q", scan(0x5F), 0x04},
      {"Alt+F4", "\x1b[1;3S", scan(0x6B), 0x08},
      {"Shift+F5", "\x1b[15;2~", scan(0x58), 0x02},
      {"Ctrl+F5", "\x1b[15;5~", scan(0x62), 0x04},
      {"Alt+F10", "\x1b[21;3~", scan(0x71), 0x08},
      {"Ctrl+Alt+F10: Alt's code", "\x1b[21;7~", scan(0x71), 0x0C},
      {"Shift+Ctrl+F6: Ctrl's code", "\x1b[17;6~", scan(0x63), 0x06},
      {"Shift+F11", "\x1b[23;2~", scan(0x87), 0x02},
      {"Ctrl+F12", "\x1b[24;5~", scan(0x8A), 0x04},
      {"Alt+F12", "\x1b[24;3~", scan(0x8C), 0x08},
      {"old xterm Ctrl+Left", "\x1bO5D", scan(0x73), 0x04},
      {"old xterm Shift+F1", "\x1bO2P", scan(0x54), 0x02},
      {"ESC and a key is Alt", "\x1bx", scan(0x2D), 0x08},
      {"a dropped sequence's modifiers stay with it", "\x1b[99;5~x", k("x"), 0},
      // rxvt: modifiers in the final byte, Shift and Ctrl arrows in lower case.
      {"rxvt Shift+Up", "\x1b[a", scan(0x48), 0x02},
      {"rxvt Shift+Left", "\x1b[d", scan(0x4B), 0x02},
      {"rxvt Ctrl+Right", "\x1bOc", scan(0x74), 0x04},
      {"rxvt Ctrl+Down", "\x1bOb", scan(0x91), 0x04},
      {"rxvt Shift+Insert", "\x1b[2$", scan(0x52), 0x02},
      {"rxvt Ctrl+PgUp", "\x1b[5^", scan(0x84), 0x04},
      {"rxvt Ctrl+Shift+Delete: Ctrl's code", "\x1b[3@", scan(0x93), 0x06},
      {"rxvt Home, End", "\x1b[7~", scan(0x47), 0},
      {"rxvt Ctrl+End", "\x1b[8^", scan(0x75), 0x04},
      {"rxvt Ctrl+F1", "\x1b[11^", scan(0x5E), 0x04},
      {"rxvt Shift+F3", "\x1b[25~", scan(0x56), 0x02},
      {"rxvt Shift+F10", "\x1b[34~", scan(0x5D), 0x02},
      {"rxvt Ctrl+Shift+F5: Ctrl's code", "\x1b[28^", scan(0x62), 0x06},
      {"rxvt Shift+F12 is F12's code", "\x1b[24$", scan(0x88), 0x02},
  };
  for (const Modified& c : cases) {
    KeyDecoder d;
    d.feed(c.input, 0);
    EXPECT_EQ(d.next(1000), c.key) << c.name;
    // Read before next is called again, while the key just given is still the latest.
    EXPECT_EQ(d.flags(), c.flags) << c.name;
    // Nothing may be left over: a sequence understood only in part would spill its tail as
    // ordinary letters.
    EXPECT_EQ(d.next(1000), "") << c.name;
  }
}

TEST(KeyDecoder, UnmappedCharactersComeAsNoPcCodeWithTheirCodePointWhenAskedFor) {
  KeyDecoder d;
  // Without this call the euro sign is dropped, as the table's "no CP437 form" row expects.
  d.give_unmapped_characters(true);
  // The bytes E2 82 AC carry the bits 2, 02 and 2C, which join to 0x20AC. After "a" come U+4E2D,
  // U+00E9, which code page 437 has, and the control U+0085.
  d.feed(
      "\xE2\x82\xAC"
      "a"
      "\xE4\xB8\xAD"
      "\xC3\xA9"
      "\xC2\x85",
      0);
  // The length is given because the literal would otherwise end at its first zero and equal the
  // empty answer. Two zeros are a key without a scan code, distinct from "no key ready".
  EXPECT_EQ(d.next(1000), Bytes("\0\0", 2));
  EXPECT_EQ(d.unmapped_character(), 0x20ACu) << "euro";
  EXPECT_EQ(d.next(1000), "a");
  EXPECT_EQ(d.next(1000), Bytes("\0\0", 2));
  EXPECT_EQ(d.unmapped_character(), 0x4E2Du);
  EXPECT_EQ(d.next(1000), "\x82") << "in code page 437: its byte, as ever";
  EXPECT_EQ(d.next(1000), "") << "a C1 control is dropped still";
}

TEST(KeyDecoder, LoneEscWaitsFiftyMilliseconds) {
  KeyDecoder d;
  d.feed("\x1b", 100);
  EXPECT_EQ(d.next(100), "");
  // 100 + 50: the deadline is an absolute time on the clock that feed was given, not a time left
  // to wait.
  EXPECT_EQ(d.deadline(), 150);
  EXPECT_EQ(d.next(149), "");
  // The deadline itself counts as expired; 149 was still too early.
  EXPECT_EQ(d.next(150), "\x1b");
  EXPECT_EQ(d.next(150), "");
  // With no ESC pending there is no deadline at all.
  EXPECT_FALSE(d.deadline());
}

// Esc pressed twice at human speed: the first goes on as ESC once its 50 ms
// are up, and a second lone ESC within half a second of it is Alt+Esc.
TEST(KeyDecoder, SecondLoneEscWithinHalfASecondIsAltEsc) {
  struct Typed {
    std::int64_t at;
    std::string bytes;  // empty: the ESC given last is forgotten
  };
  struct Pressed {
    const char* name;
    std::vector<Typed> typed;
    std::vector<Bytes> keys;
  };
  // A slow pair gives two keys, ESC and then Alt+Esc, since the first ESC has already gone out; a
  // fast pair gives Alt+Esc alone. A gap of 500 still pairs and 600 does not. A pair uses up its
  // first ESC, so the third of three at 0, 300 and 600 is plain again, though only 300 after the
  // second. Any other key between them also breaks the pair.
  const Pressed cases[] = {
      {"300 ms apart", {{0, "\x1b"}, {300, "\x1b"}}, {k("\x1b"), scan(0x01)}},
      {"500 ms apart", {{0, "\x1b"}, {500, "\x1b"}}, {k("\x1b"), scan(0x01)}},
      {"600 ms apart", {{0, "\x1b"}, {600, "\x1b"}}, {k("\x1b"), k("\x1b")}},
      {"a key between", {{0, "\x1b"}, {100, "x"}, {300, "\x1b"}}, {k("\x1b"), k("x"), k("\x1b")}},
      {"then a cursor key", {{0, "\x1b"}, {300, "\x1b[A"}}, {k("\x1b"), scan(0x48)}},
      {"after Alt+x", {{0, "\x1bx"}, {300, "\x1b"}}, {scan(0x2D), k("\x1b")}},
      {"three at human speed",
       {{0, "\x1b"}, {300, "\x1b"}, {600, "\x1b"}},
       {k("\x1b"), scan(0x01), k("\x1b")}},
      {"after a fast pair", {{0, "\x1b\x1b"}, {300, "\x1b"}}, {scan(0x01), k("\x1b")}},
      {"forgotten", {{0, "\x1b"}, {100, ""}, {300, "\x1b"}}, {k("\x1b"), k("\x1b")}},
  };
  for (const Pressed& c : cases) {
    KeyDecoder d;
    std::vector<Bytes> keys;
    for (const Typed& t : c.typed) {
      if (t.bytes.empty()) {
        // The row's time is not used here; only its place between the two ESC matters.
        d.forget_escape();
        continue;
      }
      d.feed(t.bytes, t.at);
      // 60 is past the 50 ms wait, so a lone ESC comes out before the next bytes are fed, and
      // below the smallest gap in the table, 100, so the clock never runs backwards.
      for (Bytes key = d.next(t.at + 60); !key.empty(); key = d.next(t.at + 60))
        keys.push_back(key);
    }
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWithinTheWait) {
  KeyDecoder d;
  d.feed("\x1b", 0);
  EXPECT_EQ(d.next(10), "");
  d.feed("[", 20);
  EXPECT_EQ(d.next(30), "");
  d.feed("A", 40);
  // The final byte completes the sequence, so the key is due at the same instant, without waiting
  // for the 50 ms to end.
  EXPECT_EQ(d.next(40), scan(0x48));
}

TEST(KeyDecoder, KeyAfterTheWaitIsNotAnAltKey) {
  // The ESC and the x sit in the buffer together, but came 60 ms apart.
  KeyDecoder d;
  d.feed("\x1b", 0);
  // Fed together, these two bytes would be Alt+x. The decoder therefore has to go by arrival
  // times, not just by what lies in its buffer when next is called.
  d.feed("x", 60);
  EXPECT_EQ(d.next(70), "\x1b");
  EXPECT_EQ(d.next(70), "x");
}

TEST(KeyDecoder, UnfinishedSequenceAfterTheWaitIsAltBracket) {
  KeyDecoder d;
  d.feed("\x1b[", 0);
  EXPECT_EQ(d.next(10), "");
  // ESC [ can open a cursor key sequence or be Alt+[. At 10 it is undecided; at 50 nothing has
  // followed, and both bytes become the one key 0x1A.
  EXPECT_EQ(d.next(50), scan(0x1A));
}

TEST(KeyDecoder, EndOfInputDecidesAtOnce) {
  KeyDecoder d;
  d.feed("\x1b", 0);
  EXPECT_EQ(d.next(0), "");
  // No byte can follow now, so the ESC is settled although the clock still stands at 0.
  d.end_of_input();
  EXPECT_EQ(d.next(0), "\x1b");
}

TEST(KeyDecoder, LfLongAfterCrIsItsOwnEnter) {
  KeyDecoder d;
  d.feed("\r", 0);
  // CR is given at once rather than held back to see whether an LF follows; the LF that comes 500
  // ms later then counts as a key.
  EXPECT_EQ(d.next(0), "\r");
  d.feed("\n", 500);
  EXPECT_EQ(d.next(500), "\r");
}

TEST(KeyDecoder, Utf8SplitAcrossReads) {
  KeyDecoder d;
  d.feed("\xC3", 0);
  // A lead byte at the end of the input is kept, not dropped as it is when an ASCII letter follows
  // it. C3 BC then joins to U+00FC.
  EXPECT_EQ(d.next(1), "");
  d.feed("\xBC", 2);
  EXPECT_EQ(d.next(2), "\x81");  // u with diaeresis
}

}  // namespace
}  // namespace kestrel::host
