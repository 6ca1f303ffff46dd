// The fault mechanism: before the switch a fault reports and ends the program;
// after it the step is abandoned, a faulting condition counts as held and a
// faulting loop test ends the loop.
#include <gtest/gtest.h>

#include "platform/fault.h"
#include "platform/screen_model.h"
#include "tests/fakes/fake_platform.h"

namespace kestrel {
namespace {

// These tests follow a raised fault through step, holds and continues, then check the code that
// raises faults or must not: to_int16 and the screen model's drawing and palette calls. The
// fixture gives each fault test a fresh platform, switch and guard. Members are initialised in
// declaration order, so platform and skip must stay above guard, which is built from them. Tests
// set skip once guard already exists and rely on guard seeing the change.
struct FaultTest : ::testing::Test {
  testing::FakePlatform platform;
  bool skip = false;
  FaultGuard guard{platform, skip};
};

TEST_F(FaultTest, BeforeTheSwitchAFaultReportsAndEndsWith255) {
  int after = 0;
  try {
    step(guard, [] { raise_fault(FaultKind::overflow); });
    after = 1;
    FAIL() << "the program went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 255);
  }
  EXPECT_EQ(after, 0);
  // ASSERT stops the test here when no fault was reported, since the next check dereferences the
  // optional.
  ASSERT_TRUE(platform.fault.has_value());
  EXPECT_EQ(*platform.fault, "Overflow");
}

TEST_F(FaultTest, AfterTheSwitchTheStepIsAbandonedAndTheNextRuns) {
  skip = true;
  std::vector<int> done;
  step(guard, [&] {
    done.push_back(1);
    raise_fault(FaultKind::illegal_function_call);
    done.push_back(2);
  });
  step(guard, [&] { done.push_back(3); });
  // The 1 stays: abandoning a step skips what is left of it but undoes nothing it already did.
  EXPECT_EQ(done, (std::vector<int>{1, 3}));
  EXPECT_FALSE(platform.fault.has_value());
}

TEST_F(FaultTest, AFaultingConditionCountsAsHeldAndAFaultingLoopTestEndsTheLoop) {
  skip = true;
  // The lambda has no return statement to deduce from, so its bool type must be written out.
  EXPECT_TRUE(holds(guard, []() -> bool { raise_fault(FaultKind::division_by_zero); }));
  int passes = 0;
  // The test holds for passes 0, 1 and 2 and faults at 3. If a fault counted as held here, as it
  // does in holds, the loop would never end.
  while (continues(guard, [&]() -> bool {
    if (passes == 3) raise_fault(FaultKind::overflow);
    return true;
  })) {
    ++passes;
  }
  EXPECT_EQ(passes, 3);
}

TEST_F(FaultTest, EndProgramIsNoFault) {
  try {
    end_program(platform);
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 0);
  }
  // A reported fault also leaves through ProgramEnd; the exit code 0 instead of 255 and the unset
  // fault tell the two apart.
  EXPECT_FALSE(platform.fault.has_value());
  EXPECT_EQ(platform.events.back(), "end_program");
}

TEST(FaultMessages, AreTheSystemsOwnTexts) {
  EXPECT_EQ(fault_message(FaultKind::illegal_function_call), "Illegal function call");
  EXPECT_EQ(fault_message(FaultKind::overflow), "Overflow");
  EXPECT_EQ(fault_message(FaultKind::division_by_zero), "Division by zero");
}

TEST(ToInt16, RaisesOverflowOutsideTheSignedRange) {
  EXPECT_EQ(to_int16(-32768), -32768);
  EXPECT_EQ(to_int16(32767), 32767);
  // The first two lie one past each bound. Cut to 16 bits, 65535 would turn into -1 and 2^31 into
  // 0, so a plain cast would go unnoticed without the check.
  for (std::int64_t v : {-32769LL, 32768LL, 65535LL, 1LL << 31}) {
    try {
      to_int16(v);
      ADD_FAILURE() << v;
    } catch (const Fault& f) {
      EXPECT_EQ(f.kind, FaultKind::overflow) << v;
    }
  }
}

TEST(ScreenModel, ClipsBoxesInAnyCornerOrderAndFoldsColours) {
  ScreenModel s;
  s.fill_box(3, 2, -5, -1, 300);  // colour 300: low byte 44, drawn as 15
  // Both corners are inclusive: clipped to the screen, the box is columns 0 to 3 and rows 0 to 2,
  // so 4,2 and 3,3 keep 0.
  EXPECT_EQ(s.pixel(0, 0), 15);
  EXPECT_EQ(s.pixel(3, 2), 15);
  EXPECT_EQ(s.pixel(4, 2), 0);
  EXPECT_EQ(s.pixel(3, 3), 0);
  s.plot_point(639, 479, 0x105);  // low byte 5
  EXPECT_EQ(s.pixel(639, 479), 5);
  s.plot_point(640, 0, 1);  // off screen: nothing, no fault
  EXPECT_EQ(ScreenModel::default_colour(6), (PaletteEntry{42, 21, 0}));
  EXPECT_EQ(ScreenModel::default_colour(15), (PaletteEntry{63, 63, 63}));
  EXPECT_EQ(ScreenModel::default_colour(9), (PaletteEntry{21, 21, 63}));
}

TEST(ScreenModel, SetPaletteRejectsIndexAndComponentsOutOfRange) {
  ScreenModel s;
  // Red sits in the low byte, green in the next and blue in the third, each from 0 to 63.
  s.set_palette(15, 63 + 256 * 1 + 65536 * 2);
  EXPECT_EQ(s.palette()[15], (PaletteEntry{63, 1, 2}));
  // Two indexes just outside 0 to 15, then 64, one too many, in red, green and blue in turn.
  for (auto [index, rgb] :
       std::vector<std::pair<int, int>>{{16, 0}, {-1, 0}, {0, 64}, {0, 64 << 8}, {0, 64 << 16}}) {
    EXPECT_THROW(s.set_palette(static_cast<std::int16_t>(index), rgb), Fault)
        << index << " " << rgb;
  }
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

// A row drawn at once is what the same points drawn one by one would give.
TEST(ScreenModel, APlottedRowEqualsItsPointsOneByOne) {
  struct Case {
    int column, row;
    std::size_t count;
  };
  // At column -5 the first five colours fall off the left, so column 0 takes colours[5]; -700 with
  // 2000 points overhangs both edges. Rows -1 and 480 and column 640 must draw nothing.
  const Case cases[] = {{0, 0, 640},   {-5, 3, 20},    {630, 479, 20}, {-700, 10, 2000},
                        {100, -1, 10}, {100, 480, 10}, {639, 0, 1},    {640, 0, 5}};
  std::vector<std::uint8_t> colours(2000);
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = static_cast<std::uint8_t>(i * 7);
  for (const Case& c : cases) {
    ScreenModel row_at_once;
    ScreenModel one_by_one;
    row_at_once.plot_points(c.column, c.row, colours.data(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      one_by_one.plot_point(c.column + static_cast<int>(i), c.row, colours[i]);
    }
    // Whole screens are compared, so a point that spilled into a neighbouring row would show too.
    EXPECT_EQ(row_at_once.pixels(), one_by_one.pixels())
        << c.column << "," << c.row << " x" << c.count;
  }
}

}  // namespace
}  // namespace kestrel
