// A server given by name: looked up through the driver before the connection
// opens, the keyboard live meanwhile; a dotted quad never is.
#include <gtest/gtest.h>

#include "program/driver_state.h"
#include "session/server_address.h"
#include "session/startup.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;

// The functions of the driver calls the start made, in order.
std::vector<std::uint16_t> functions(const Harness& h) {
  std::vector<std::uint16_t> out;
  for (const RegisterBlock& b : h.driver.calls) {
    // Housekeeping calls are dropped so that the ordered comparison does not depend on how many of
    // them the waits make.
    if (b.ax != driver_function::housekeeping) out.push_back(b.ax);
  }
  return out;
}

TEST(NameLookup, ANameIsLookedUpWhileTheKeyboardIsLiveAndItsAddressOpened) {
  // Both spellings must reach port 5901: display 1 is 5900 + 1 by VNC convention, while the bare
  // name takes the port from the next input line.
  for (const Bytes typed : {"vnc.example:1", "vnc.example"}) {
    Harness h;
    h.platform.input_lines = {typed, "5901", "0"};
    // Three polls answer that the lookup is still under way and the fourth brings the address,
    // hence four name_lookup_state calls in the list below.
    h.driver.lookup_polls_under_way = 3;
    h.driver.lookup_address = {{192, 0, 2, 7}};
    h.platform.keys = {"a"};
    start_up(h.p);
    EXPECT_EQ(h.driver.looked_up, std::vector<Bytes>{"vnc.example"}) << typed;
    EXPECT_EQ(functions(h),
              (std::vector<std::uint16_t>{
                  driver_function::detect, driver_function::name_lookup,
                  driver_function::name_lookup_state, driver_function::name_lookup_state,
                  driver_function::name_lookup_state, driver_function::name_lookup_state,
                  driver_function::close, driver_function::active_open}))
        << typed;
    // A housekeeping call may follow the open, so the open is either the last recorded call or the
    // one before it.
    const RegisterBlock& open = h.driver.calls.back().ax == driver_function::active_open
                                    ? h.driver.calls.back()
                                    : h.driver.calls[h.driver.calls.size() - 2];
    // The address travels as two words with the earlier octet in the low byte: di is 192 + 256 * 0
    // = 192, si is 2 + 256 * 7 = 1794.
    EXPECT_EQ(open.di, 192 + 256 * 0) << typed;
    EXPECT_EQ(open.si, 2 + 256 * 7) << typed;
    EXPECT_EQ(open.cx, 5901) << typed;
    EXPECT_EQ(h.p.session.server_host, "192.0.2.7") << typed;
    // The literal is split because "\x01a" would be read as the single hex escape 0x1A.
    EXPECT_EQ(h.p.keyboard.key_queue,
              "\x01"
              "a")
        << "a key typed meanwhile waits for the session";
  }
}

TEST(NameLookup, ADottedQuadOrTheDefaultMakesNoLookup) {
  for (const Bytes typed : {"127.0.0.1", "", "10.0.0.1::5901"}) {
    Harness h;
    h.platform.input_lines = {typed, "", ""};
    start_up(h.p);
    EXPECT_TRUE(h.driver.looked_up.empty()) << typed;
    EXPECT_EQ(h.driver.count(driver_function::name_lookup_state), 0) << typed;
  }
}

TEST(NameLookup, ANameWithoutAnAddressEndsTheStartWithOneLine) {
  struct Case {
    std::uint8_t error;
    std::string line;
  };
  const Case cases[] = {
      {driver_error::err_critical, "Could not find an IPv4 address for nowhere.example."},
      {driver_error::err_timeout,
       "Could not find an IPv4 address for nowhere.example: the lookup timed out."},
  };
  for (const Case& c : cases) {
    Harness h;
    // The port after "::" is part of the typed text, yet the expected messages name only the host.
    h.platform.input_lines = {"nowhere.example::5901"};
    h.driver.lookup_error = c.error;
    EXPECT_EQ(h.run(), 1);
    EXPECT_EQ(h.platform.lines().back(), c.line);
    EXPECT_EQ(h.driver.count(driver_function::active_open), 0);
  }
}

TEST(NameLookup, AltEscEndsTheLookupAtOnce) {
  Harness h;
  h.platform.input_lines = {"vnc.example::5901"};
  // Far more polls than the test allows, so only the key can end the wait.
  h.driver.lookup_polls_under_way = 1000000;
  // The explicit length keeps the leading zero byte, which would otherwise end the literal. The
  // plain "a" ahead of it must not hide Alt+Esc.
  h.platform.keys = {"a", Bytes("\0\x01", 2)};
  EXPECT_EQ(h.run(), 0);
  EXPECT_LE(h.driver.count(driver_function::name_lookup_state), 3);
  EXPECT_EQ(h.driver.count(driver_function::active_open), 0);
}

TEST(NameLookup, WhatIsAHostName) {
  for (const char* name :
       {"myhost", "vnc.example.org", "a", "x-1.example.", "3com.example", "A.B.C.D"})
    EXPECT_TRUE(is_host_name(name)) << name;
  for (const char* text : {"", "127.0.0.1", "1.2.3", "256.0.0.1", "1.2.3.1E9", "1host", "-x", ".x",
                           "x..", "my host", "under_score", "x,y", "f\xc3\xa9"})
    EXPECT_FALSE(is_host_name(text)) << text;
  // The limit is 253 characters in total; this single label passes, so no shorter limit applies to
  // one label.
  EXPECT_TRUE(is_host_name(std::string(253, 'a')));
  EXPECT_FALSE(is_host_name(std::string(254, 'a')));
}

}  // namespace
}  // namespace kestrel
