/*
 * Checks, from tables of cases, how program arguments are folded into one upper-case command tail,
 * and how a typed line is read as a 16-bit integer or refused as an overflow or as no number.
 */
#include "host/command_tail.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel::host {
namespace {

TEST(CommandTail, FromArguments) {
  struct Case {
    std::vector<const char*> arguments;
    Bytes tail;
  };
  const Case cases[] = {
      {{}, ""},
      {{"/info"}, "/INFO"},
      {{"/Debug"}, "/DEBUG"},
      {{"  /info"}, "/INFO"},    // leading blanks dropped
      {{"", "/info"}, "/INFO"},  // an empty first argument leaves only a blank
      {{"/debug", "/info"}, "/DEBUG /INFO"},
      {{"/debug "}, "/DEBUG "},      // trailing blanks kept
      {{"a", "", "b"}, "A  B"},      // joined with single blanks, empty ones too
      {{"\xC3\xA9x"}, "\xC3\xA9X"},  // only a-z change
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_tail_from(c.arguments), c.tail) << "\"" << c.tail << "\"";
  }
}

TEST(IntegerEntry, Lines) {
  using Kind = IntegerEntry::Kind;
  struct Case {
    const char* line;
    Kind kind;
    std::int16_t value;
  };
  // Blank lines count as the number 0. The sign decides the limit: 32768 overflows while -32768
  // still fits. A run of digits too long for any built-in integer must also come back as overflow,
  // not as not_a_number.
  const Case cases[] = {
      {"", Kind::number, 0},
      {"   ", Kind::number, 0},
      {"5900", Kind::number, 5900},
      {" -12 ", Kind::number, -12},
      {"+7", Kind::number, 7},
      {"007", Kind::number, 7},
      {"32767", Kind::number, 32767},
      {"-32768", Kind::number, -32768},
      {"32768", Kind::overflow, 0},
      {"-32769", Kind::overflow, 0},
      {"123456789012345678901234567890", Kind::overflow, 0},
      {"12a", Kind::not_a_number, 0},
      {"-", Kind::not_a_number, 0},
      {"1 2", Kind::not_a_number, 0},
      {"0x10", Kind::not_a_number, 0},
      {"1.5", Kind::not_a_number, 0},
  };
  for (const auto& c : cases) {
    const IntegerEntry e = parse_integer_entry(c.line);
    EXPECT_EQ(e.kind, c.kind) << '"' << c.line << '"';
    // The value is compared for numbers only; the 0 in the refused rows is a filler and makes no
    // promise.
    if (c.kind == Kind::number) {
      EXPECT_EQ(e.value, c.value) << '"' << c.line << '"';
    }
  }
}

}  // namespace
}  // namespace kestrel::host
