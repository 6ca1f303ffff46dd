// The switches as the program reads them from its command tail: a table of
// its own here, so that every kind of row is on it.
#include "program/switches.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrel {
namespace {

constexpr SwitchRow rows[] = {
    {"/FAST", 'f', "fast", "a switch found anywhere"},
    {"/LOG", 0, "log", "a switch with a value", SwitchKind::value, "FILE"},
    {"/ALONE", 'a', "alone", "a switch that must be the whole tail", SwitchKind::whole_tail},
};

TEST(Switches, FoundAnywhereOrAsTheWholeTailAndValuesNeverFromTheTail) {
  struct Case {
    BytesView tail;
    bool fast;
    bool alone;
  };
  const Case cases[] = {
      {"", false, false},
      {"X/FASTY", true, false},
      {"/ALONE", false, true},
      {"/ALONE ", false, false},
      {"/ALONE/FAST", true, false},
      {"/LOG=/FAST", true, false},  // the tail never holds a value: what it holds counts
  };
  for (const Case& c : cases) {
    Switches s(rows);
    s.read_tail(c.tail);
    EXPECT_EQ(s.on("/FAST"), c.fast) << c.tail;
    EXPECT_EQ(s.on("/ALONE"), c.alone) << c.tail;
    EXPECT_FALSE(s.on("/LOG")) << c.tail;
    EXPECT_EQ(s.value("/LOG"), nullptr) << c.tail;
  }
  Switches s(rows);
  s.set_value("/LOG", "C:/Logs/Fast.txt");
  s.read_tail("/FAST");
  EXPECT_TRUE(s.on("/LOG"));
  ASSERT_NE(s.value("/LOG"), nullptr);
  EXPECT_EQ(*s.value("/LOG"), "C:/Logs/Fast.txt");
}

TEST(Switches, ANameOffTheTableOrAValueForAPlainSwitchIsTheProgramsOwnSlip) {
  Switches s(rows);
  EXPECT_THROW(s.on("/FAS"), std::logic_error);
  EXPECT_THROW(s.value("/fast"), std::logic_error);
  EXPECT_THROW(s.set_value("/FAST", "1"), std::logic_error);
}

}  // namespace
}  // namespace kestrel
