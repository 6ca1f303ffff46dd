// The mouse driver through its interrupt, present and absent: each case sets
// up a fresh driver (what the device did, the calls made before) and issues
// one call; registers the function does not produce must come back as issued.
#include "resident/mouse_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <ostream>

#include "platform/mouse_interface.h"

namespace kestrel {

// GoogleTest prints both blocks through this when a comparison fails. Every value comes out in hex
// without a 0x prefix, and std::dec at the end keeps the base from leaking into later output on
// the same stream.
std::ostream& operator<<(std::ostream& os, const RegisterBlock& r) {
  return os << std::hex << "ax=" << r.ax << " bx=" << r.bx << " cx=" << r.cx << " dx=" << r.dx
            << " bp=" << r.bp << " si=" << r.si << " di=" << r.di << " flags=" << r.flags
            << " ds=" << r.ds << " es=" << r.es << std::dec;
}

namespace resident {
namespace {

namespace fn = mouse::function;

// A call's registers: the four a mouse function reads or writes, the others
// set to values no function touches.
RegisterBlock regs(std::uint16_t ax, std::uint16_t bx = 0x1111, std::uint16_t cx = 0x2222,
                   std::uint16_t dx = 0x3333) {
  // The defaults are distinct, so a register the driver touches by mistake shows up. An expected
  // block built with regs(0xFFFF, 3) therefore also demands that CX is still 0x2222 and DX still
  // 0x3333.
  return {.ax = ax,
          .bx = bx,
          .cx = cx,
          .dx = dx,
          .bp = 0x4444,
          .si = 0x5555,
          .di = 0x6666,
          .flags = 0x0202,
          .ds = 0x7777,
          .es = 0x8888};
}

RegisterBlock call(MouseDriver& d, const RegisterBlock& in) {
  // Nothing of the input is copied here: registers a function does not produce have to be carried
  // over by the driver itself.
  RegisterBlock out;
  d.interrupt(in, out);
  return out;
}

// Has the signature of Case::before, so rows that need only a reset name it directly. The answer
// is dropped.
void reset(MouseDriver& d) {
  call(d, regs(fn::reset));
}

// One row of the table: the driver is prepared by before, then in is issued once and the whole
// answer compared with out.
struct Case {
  const char* what;
  bool present;
  // Left empty ({}) where no preparation is needed; calling an empty std::function would throw, so
  // the loop tests it first.
  std::function<void(MouseDriver&)> before;
  RegisterBlock in;
  RegisterBlock out;
};

// Rows do not depend on their order, since each gets its own driver. Where AX is not an answer,
// the expected block repeats the function number.
const Case cases[] = {
    // --- Absent: nothing answers, whatever the device did ---
    {"absent reset", false, [](MouseDriver& d) { d.move_to(5, 5); }, regs(fn::reset, 0, 0, 0),
     regs(fn::reset, 0, 0, 0)},
    {"absent position", false, [](MouseDriver& d) { d.set_button(0, true, 9, 9); },
     regs(fn::position), regs(fn::position)},
    {"absent wheel check", false, {}, regs(fn::wheel_check), regs(fn::wheel_check)},

    // --- Reset and position ---
    {"reset: present, three buttons", true, {}, regs(fn::reset), regs(0xFFFF, 3)},
    {"position after reset: centre, no button", true, reset, regs(fn::position),
     regs(fn::position, 0, 320, 240)},
    {"position follows the device", true,
     [](MouseDriver& d) {
       reset(d);
       d.move_to(100, 50);
       d.move_to(639, 479);
     },
     regs(fn::position), regs(fn::position, 0, 639, 479)},
    {"positions beyond the screen are held at its edge", true,
     [](MouseDriver& d) {
       reset(d);
       // Each axis is held separately: -5 becomes 0, and 900 becomes 479.
       d.move_to(-5, 900);
     },
     regs(fn::position), regs(fn::position, 0, 0, 479)},
    {"BX bit 0 left, bit 1 right, bit 2 middle", true,
     [](MouseDriver& d) {
       reset(d);
       d.set_button(0, true, 1, 1);
       // Device button numbers are also bit positions in BX: 0 gives 1 and 2 gives 4, together
       // 0b101.
       d.set_button(2, true, 2, 2);
     },
     regs(fn::position), regs(fn::position, 0b101, 2, 2)},
    {"a button event moves the pointer", true,
     [](MouseDriver& d) {
       reset(d);
       d.set_button(1, true, 7, 8);
     },
     regs(fn::position), regs(fn::position, 0b010, 7, 8)},
    {"reset centres the pointer again", true,
     [](MouseDriver& d) {
       reset(d);
       d.move_to(3, 4);
       reset(d);
     },
     regs(fn::position), regs(fn::position, 0, 320, 240)},

    // --- Press and release information ---
    {"presses of left: count and the last one's place", true,
     [](MouseDriver& d) {
       reset(d);
       d.set_button(0, true, 10, 20);
       d.set_button(0, false, 30, 40);
       d.set_button(0, true, 50, 60);
       // The pointer moves on after the last press, so 50, 60 in the answer can only be the place
       // of that press. AX is 1 because left is still down.
       d.move_to(70, 80);
     },
     regs(fn::press_information, 0), regs(1, 2, 50, 60)},
    {"a click between two calls is a press and a release", true,
     [](MouseDriver& d) {
       reset(d);
       d.set_button(1, true, 1, 2);
       // The button is up again when the call comes, so AX is 0, yet the release is still counted
       // with its own place.
       d.set_button(1, false, 3, 4);
     },
     regs(fn::release_information, 1), regs(0, 1, 3, 4)},
    {"the counts start again after each call, the place stays", true,
     [](MouseDriver& d) {
       reset(d);
       d.set_button(2, true, 11, 12);
       // Takes the count of 1, so the call under test finds 0. The place 11, 12 remains, and so
       // does bit 2, as the button is still held.
       call(d, regs(fn::press_information, 2));
     },
     regs(fn::press_information, 2), regs(0b100, 0, 11, 12)},
    {"press and release counts are kept apart per button", true,
     [](MouseDriver& d) {
       reset(d);
       d.set_button(0, true, 1, 1);
       d.set_button(2, true, 2, 2);
       // Reading left's presses must not clear middle's, which still reports one press at 2, 2.
       call(d, regs(fn::press_information, 0));
     },
     regs(fn::press_information, 2), regs(0b101, 1, 2, 2)},
    {"a press of a button already down is no press", true,
     [](MouseDriver& d) {
       reset(d);
       d.set_button(0, true, 1, 1);
       // Neither the count nor the recorded place changes: the answer is one press at 1, 1, not 5,
       // 5.
       d.set_button(0, true, 5, 5);
     },
     regs(fn::press_information, 0), regs(1, 1, 1, 1)},
    {"a button it does not have: never pressed, the pointer's place", true,
     [](MouseDriver& d) {
       reset(d);
       d.move_to(33, 44);
     },
     regs(fn::press_information, 7), regs(0, 0, 33, 44)},
    {"reset forgets the counts", true,
     [](MouseDriver& d) {
       reset(d);
       d.set_button(0, true, 1, 1);
       d.set_button(0, false, 1, 1);
       // The recorded place is cleared to 0, 0 as well; it does not become the centre the pointer
       // goes to.
       reset(d);
     },
     regs(fn::release_information, 0), regs(0, 0, 0, 0)},

    // --- Ranges ---
    {"horizontal range, given in either order, holds the pointer", true,
     [](MouseDriver& d) {
       reset(d);
       // CX 200 and DX 100 are put in order as 100 to 200, so the move to column 50 stops at 100
       // while row 10 is left alone.
       call(d, regs(fn::horizontal_range, 0, 200, 100));
       d.move_to(50, 10);
     },
     regs(fn::position), regs(fn::position, 0, 100, 10)},
    {"vertical range moves a pointer outside it in", true,
     [](MouseDriver& d) {
       reset(d);
       d.move_to(5, 470);
       // No move follows: the range call itself must pull row 470 back to 400.
       call(d, regs(fn::vertical_range, 0, 16, 400));
     },
     regs(fn::position), regs(fn::position, 0, 5, 400)},
    {"a range call answers nothing itself", true, reset, regs(fn::vertical_range, 9, 16, 479),
     regs(fn::vertical_range, 9, 16, 479)},
    {"reset sets the whole screen as range again", true,
     [](MouseDriver& d) {
       reset(d);
       // If this range outlived the reset below, the move to 0 would stop at column 300.
       call(d, regs(fn::horizontal_range, 0, 300, 310));
       reset(d);
       d.move_to(0, 0);
     },
     regs(fn::position), regs(fn::position, 0, 0, 0)},

    // --- The wheel ---
    {"a horizontal wheel too: capability bits 0 and 1", true,
     [](MouseDriver& d) {
       d.attach_horizontal_wheel(true);
       reset(d);
     },
     regs(fn::wheel_check), regs(0x574D, 0x1111, 3)},
    {"the horizontal wheel's count, to the left negative, held at -128", true,
     [](MouseDriver& d) {
       d.attach_horizontal_wheel(true);
       reset(d);
       // -300 is held at -128, which reads 0xFF80 as a 16-bit value in CX. No wheel check is
       // needed first, unlike for the vertical wheel.
       d.turn_horizontal_wheel(-300);
     },
     regs(fn::horizontal_wheel), regs(fn::horizontal_wheel, 0x1111, 0xFF80)},
    {"no horizontal wheel: its function changes nothing", true,
     [](MouseDriver& d) {
       reset(d);
       d.turn_horizontal_wheel(2);
     },
     regs(fn::horizontal_wheel), regs(fn::horizontal_wheel)},
    {"wheel check: signature and capability", true, reset, regs(fn::wheel_check),
     regs(0x574D, 0x1111, 1)},
    {"no wheel count before the wheel check", true,
     [](MouseDriver& d) {
       reset(d);
       // Wheel reporting is off until a wheel check asks for it, so BH stays 0 in spite of this
       // turn.
       d.turn_wheel(3);
     },
     regs(fn::position), regs(fn::position, 0, 320, 240)},
    {"wheel towards the user: positive BH beside the buttons", true,
     [](MouseDriver& d) {
       reset(d);
       call(d, regs(fn::wheel_check));
       d.set_button(0, true, 320, 240);
       // Turns add up between position calls: 2 + 1 gives 3 in BH, and the left button gives 1 in
       // BL, hence 0x0301.
       d.turn_wheel(2);
       d.turn_wheel(1);
     },
     regs(fn::position), regs(fn::position, 0x0301, 320, 240)},
    {"wheel away from the user: negative BH", true,
     [](MouseDriver& d) {
       reset(d);
       call(d, regs(fn::wheel_check));
       // As a signed byte -2 is 0xFE, and with no button down BL is 0.
       d.turn_wheel(-2);
     },
     regs(fn::position), regs(fn::position, 0xFE00, 320, 240)},
    {"the wheel count starts again after each position call", true,
     [](MouseDriver& d) {
       reset(d);
       call(d, regs(fn::wheel_check));
       d.turn_wheel(4);
       call(d, regs(fn::position));
     },
     regs(fn::position), regs(fn::position, 0, 320, 240)},
    {"the wheel count saturates at 8 bits", true,
     [](MouseDriver& d) {
       reset(d);
       call(d, regs(fn::wheel_check));
       d.turn_wheel(100);
       // The sum of 200 is held at 127, or 0x7F. Wrapped to 8 bits it would be 0xC8, which reads
       // as -56, a turn the other way.
       d.turn_wheel(100);
     },
     regs(fn::position), regs(fn::position, 0x7F00, 320, 240)},
    {"reset turns wheel reporting off", true,
     [](MouseDriver& d) {
       reset(d);
       call(d, regs(fn::wheel_check));
       reset(d);
       d.turn_wheel(1);
     },
     regs(fn::position), regs(fn::position, 0, 320, 240)},

    // --- Functions it does not have ---
    {"unknown function 9", true, reset, regs(0x0009), regs(0x0009)},
    {"unknown function 0x1234", true, reset, regs(0x1234), regs(0x1234)},
};

TEST(MouseDriver, AnswersEachFunctionThroughTheInterrupt) {
  for (const Case& c : cases) {
    MouseDriver d;
    // Presence is set before the preparation runs, so the absent rows send device events to a
    // driver that is already absent.
    d.attach(c.present);
    if (c.before) c.before(d);
    EXPECT_EQ(call(d, c.in), c.out) << c.what;
  }
}

// Traced as a counter that shows the cursor at 0: reset leaves -1, hide makes -2, the next two
// shows make -1 and 0, and a further show stays at 0.
TEST(MouseDriver, ShowAndHideCountAsAClassicDriverDoes) {
  MouseDriver d;
  d.attach(true);
  reset(d);
  EXPECT_FALSE(d.cursor_shown()) << "hidden after reset";
  call(d, regs(fn::hide_cursor));
  call(d, regs(fn::show_cursor));
  EXPECT_FALSE(d.cursor_shown()) << "one hide more than shows";
  call(d, regs(fn::show_cursor));
  EXPECT_TRUE(d.cursor_shown());
  // Because this show is not counted, the single hide after it is enough to hide the cursor.
  call(d, regs(fn::show_cursor));
  call(d, regs(fn::hide_cursor));
  EXPECT_FALSE(d.cursor_shown()) << "shows beyond shown do not count";
}

// take_news both reports and clears, so each expectation below also prepares the next one.
TEST(MouseDriver, TellsTheHostOfNewsOnlyOnceTheProgramReadsIt) {
  MouseDriver d;
  d.attach(true);
  d.move_to(10, 10);
  EXPECT_FALSE(d.take_news()) << "no program reads a driver it has not reset";
  reset(d);
  EXPECT_FALSE(d.take_news());
  d.move_to(20, 30);
  EXPECT_TRUE(d.take_news());
  EXPECT_FALSE(d.take_news()) << "each change once";
  d.move_to(20, 30);
  EXPECT_FALSE(d.take_news()) << "a move to where it is changes nothing";
  d.set_button(0, true, 20, 30);
  EXPECT_TRUE(d.take_news());
  d.turn_wheel(1);
  EXPECT_TRUE(d.take_news());
  d.move_to(40, 50);
  // A position call uses up the pending news of the move to 40, 50, leaving nothing to tell the
  // host.
  call(d, regs(fn::position));
  EXPECT_FALSE(d.take_news()) << "the program has read where it is";
}

}  // namespace
}  // namespace resident
}  // namespace kestrel
