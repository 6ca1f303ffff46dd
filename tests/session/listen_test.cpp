// "/LISTEN": a passive open on the port instead of the prompts and the
// active open; the session then runs as any other once a server connects.
#include <gtest/gtest.h>

#include <algorithm>

#include "program/driver_state.h"
#include "session/startup.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;

// Checks sessions started with /LISTEN, where the program waits for the server to connect. Each
// test sets the switch before run, because the start chooses between the prompts and a passive
// open, and then compares driver calls, console lines and the exit code. A bad port or a failed
// bind ends with 1, while ending the wait by key ends with 0.
bool console_has(const Harness& h, const std::string& line) {
  const auto lines = h.platform.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Listen, APassiveOpenOnThePortThenTheSessionAsEver) {
  // An empty value stands for the default port 5500; 1 is the lowest port accepted.
  const std::pair<Bytes, std::uint16_t> cases[] = {{"", 5500}, {"5901", 5901}, {"1", 1}};
  for (const auto& [value, port] : cases) {
    Harness h;
    h.p.settings.switches.set_value("/LISTEN", value);
    h.server.play(h.driver, testing::handshake_turns());
    EXPECT_EQ(h.run(), 0) << value;
    EXPECT_EQ(h.driver.count(driver_function::active_open), 0) << value;
    ASSERT_EQ(h.driver.count(driver_function::passive_open), 1) << value;
    const auto open = std::find_if(h.driver.calls.begin(), h.driver.calls.end(),
                                   [](auto& b) { return b.ax == driver_function::passive_open; });
    EXPECT_EQ(open->bx, port) << value;
    EXPECT_EQ(open[-1].ax, driver_function::housekeeping) << "handle 0 closed before, as ever";
    EXPECT_EQ(open[-2].ax, driver_function::close);
    EXPECT_EQ(h.platform.input_lines.size(), 3u) << "no prompt was asked";
    EXPECT_TRUE(console_has(h, "Waiting for a server to connect to port " + std::to_string(port) +
                                   " (Alt+Esc ends the wait)."));
    EXPECT_TRUE(console_has(h, "Server version: RFB 003.008")) << value;
  }
}

TEST(Listen, APortThatIsNoneOrCannotBeListenedOnEndsTheStart) {
  // 65536 is one past the highest port, and 99999999999 does not fit in 32 bits, so it must not
  // wrap round to a valid one.
  for (const Bytes value : {"0", "65536", "99999999999", "x", "-1", "59 00"}) {
    Harness h;
    h.p.settings.switches.set_value("/LISTEN", value);
    EXPECT_EQ(h.run(), 1) << value;
    EXPECT_EQ(h.platform.lines().back(),
              "No port to listen on: /LISTEN=PORT takes a number from 1 to 65535.")
        << value;
    EXPECT_EQ(h.driver.count(driver_function::passive_open), 0) << value;
  }
  Harness h;
  h.p.settings.switches.set_value("/LISTEN", "");
  h.driver.state = connection_state::none;  // the driver could not bind the port
  EXPECT_EQ(h.run(), 1);
  EXPECT_EQ(h.platform.lines().back(), "Could not listen on port 5500.");
  EXPECT_TRUE(h.driver.closed);
}

TEST(Listen, AltEscEndsTheWait) {
  Harness h;
  h.p.settings.switches.set_value("/LISTEN", "");
  h.driver.state = connection_state::listening;
  // Alt+Esc arrives as a zero byte and a 1. The length is given because the zero would otherwise
  // end the string at once.
  h.platform.keys = {"a", Bytes("\0\x01", 2)};
  EXPECT_EQ(h.run(), 0);
  EXPECT_TRUE(h.driver.closed);
  EXPECT_TRUE(h.driver.writes.empty());
}

}  // namespace
}  // namespace kestrel
