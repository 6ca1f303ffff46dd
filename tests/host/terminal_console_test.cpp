/*
 * Checks the exact bytes a TerminalConsole puts out for PC text, both as to a terminal and as to a
 * pipe or file. Each test writes through a Console into a captured descriptor and compares all
 * that arrived, so a stray escape sequence fails like a wrong letter. Bells reach a callback that
 * counts them.
 */
#include "host/terminal_console.h"

#include <gtest/gtest.h>

#include "tests/host/captured_fd.h"

namespace kestrel::host {
namespace {

using testing::CapturedFd;

// out stands before console because members are built in declaration order and console is given
// out.fd().
struct Console {
  explicit Console(bool terminal) : console(out.fd(), terminal, [this] { ++bells; }) {}
  CapturedFd out;
  int bells = 0;
  TerminalConsole console;
};

struct Case {
  const char* name;
  Bytes input;
  std::string on_terminal;  // what a terminal receives
  std::string on_pipe;      // what a pipe or file receives
  int bells = 0;
};

TEST(TerminalConsole, ControlBytesAndGlyphs) {
  // Literals are split after \x07 and \x9b because a hex escape runs on through every hex digit:
  // "\x07b" would be the single byte 0x7B. Stops are eight columns apart, so TAB after "ab" gives
  // six blanks, and after eight characters eight more.
  const Case cases[] = {
      {"plain text", "Hello", "Hello", "Hello"},
      {"BEL sounds, shows nothing",
       "a\x07"
       "b",
       "ab", "ab", 1},
      {"BS moves back", "ab\bc", "ab\bc", "ab\bc"},
      {"BS at column 1 stays", "\bx", "x", "x"},
      {"TAB to the next stop", "ab\tc", "ab      c", "ab      c"},
      {"TAB at a stop", "12345678\tx", "12345678        x", "12345678        x"},
      {"LF ends the line", "a\nb", "a\r\nb", "a\nb"},
      {"CR back to column 1", "ab\rc", "ab\rc", "ab\rc"},
      {"ESC is the arrow glyph", "\x1b[31m", "\u2190[31m", "\u2190[31m"},
      {"C1 CSI is a glyph",
       "\x9b"
       "2J",
       "\u00A22J", "\u00A22J"},
      {"other controls are glyphs", "\x01\x0c\x7f", "\u263A\u2640\u2302", "\u263A\u2640\u2302"},
      {"line drawing", "\xc9\xcd\xbb", "\u2554\u2550\u2557", "\u2554\u2550\u2557"},
  };
  for (const auto& c : cases) {
    Console terminal(true), pipe(false);
    terminal.console.write(c.input);
    pipe.console.write(c.input);
    EXPECT_EQ(terminal.out.text(), c.on_terminal) << c.name;
    EXPECT_EQ(pipe.out.text(), c.on_pipe) << c.name;
    EXPECT_EQ(terminal.bells, c.bells) << c.name;
  }
}

TEST(TerminalConsole, GlyphsShowControlBytesAsTheirSymbolsAndNeverRing) {
  // The length is spelled out because the text holds a NUL, where a plain literal would end.
  const Bytes text("ab\r\b\x07\n\t\x1b[2J\x00\xff", 13);
  const std::string shown =
      "ab\u266A\u25D8\u2022\u25D9\u25CB\u2190[2J \u00A0";  // CR BS BEL LF TAB ESC NUL FF
  for (bool terminal : {true, false}) {
    Console c(terminal);
    c.console.write_glyphs(text);
    EXPECT_EQ(c.out.text(), shown) << terminal;
    EXPECT_EQ(c.bells, 0);
    EXPECT_EQ(c.console.column(), 13) << "one column a byte, none moved back";
  }
  Console t(true);
  t.console.write_glyphs(Bytes(80, '\r') + "y");
  std::string wrapped;
  for (int i = 0; i < 80; ++i)
    wrapped += "\u266A";
  EXPECT_EQ(t.out.text(), wrapped + "\r\ny") << "glyphs wrap at 80 columns as any text";
}

TEST(TerminalConsole, TerminalWrapsAtEightyColumns) {
  Console t(true);
  t.console.write(Bytes(80, 'x') + "y");
  EXPECT_EQ(t.out.text(), std::string(80, 'x') + "\r\ny");
  EXPECT_EQ(t.console.column(), 1);
}

TEST(TerminalConsole, PipeKeepsLongLinesWhole) {
  Console p(false);
  p.console.write(Bytes(100, 'x') + "\n");
  EXPECT_EQ(p.out.text(), std::string(100, 'x') + "\n");
}

TEST(TerminalConsole, CursorAndColourCommandsOnlyOnATerminal) {
  Console t(true), p(false);
  for (Console* c : {&t, &p}) {
    c->console.write("ab");
    c->console.clear_screen();
    c->console.set_colour(14, 1);
    c->console.write("x");
    // On the pipe x has filled column 1, so three blanks bring y to column 5; the row is dropped.
    c->console.locate(3, 5);
    c->console.write("y");
    // The sequence expected for this opens with 0, which resets all attributes, so the kept
    // background 44 must be sent again.
    c->console.set_colour(7, std::nullopt);
    c->console.reset_attributes();
  }
  // PC yellow (14) is ANSI bright yellow (93), PC blue (1) ANSI blue (44);
  // the background given once stays.
  EXPECT_EQ(t.out.text(), "ab\x1b[H\x1b[2J\x1b[0;93;44mx\x1b[3;5Hy\x1b[0;37;44m\x1b[0m");
  // A pipe: the cleared screen starts a new line, the column is reached with blanks.
  EXPECT_EQ(p.out.text(), "ab\nx   y");
}

TEST(TerminalConsole, PcColoursInAnsiOrder) {
  // The PC has blue in bit 0 and red in bit 2, ANSI the reverse, so those bits swap: 3 (011)
  // becomes 6 (110), and 14 becomes 11 with its bright bit kept.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc)
    EXPECT_EQ(ansi_colour(pc), expected[pc]) << pc;
}

}  // namespace
}  // namespace kestrel::host
