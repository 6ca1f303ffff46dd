// The pass structure of the main loop: requests, the 16000-byte rules, the
// traffic dump and the pacing of idle passes.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "program/driver_state.h"
#include "session/main_loop.h"
#include "session/startup.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Harness;
using testing::Wire;

int requests_in(BytesView sent) {
  int n = 0;
  for (std::size_t i = 0; i + 10 <= sent.size(); ++i) {
    if (sent.substr(i, 2) == BytesView("\x03\x01", 2)) ++n;
  }
  return n;
}

TEST(MainLoop, InTheRunningStateEveryPassSendsARequestEvenWithNothingReceived) {
  Harness h;
  h.run_handshake();
  const std::size_t sent_before = h.driver.sent.size();
  const int waits_before = h.platform.waits;
  for (int i = 0; i < 5; ++i)
    main_loop_pass(h.p);
  Bytes five_requests;
  for (int i = 0; i < 5; ++i)
    five_requests += Wire{}.u8(3).u8(1).u16(0).u16(0).u16(640).u16(480).bytes;
  EXPECT_EQ(h.driver.sent.substr(sent_before), five_requests);
  EXPECT_EQ(h.platform.waits - waits_before, 5) << "each idle pass waits instead of spinning";
}

// "/ENCODINGS": the first whole-screen request is the one outstanding; each
// update that ends is answered by one incremental request on its own pass,
// and nothing is asked while nothing has come. A request the driver has no
// room for goes on a later pass.
TEST(MainLoop, UnderEncodingsOneIncrementalRequestFollowsEachUpdateAndNoneElse) {
  Harness h;
  h.p.settings.switches.set_value("/ENCODINGS", "");
  h.run_handshake();
  const Bytes request = Wire{}.u8(3).u8(1).u16(0).u16(0).u16(640).u16(480).bytes;
  const Bytes update = Wire{}.u8(0).u8(0).u16(0).bytes;  // no rectangles
  std::size_t sent_before = h.driver.sent.size();
  EXPECT_EQ(requests_in(h.driver.sent), 0) << "no incremental request beside the first";
  for (int i = 0; i < 5; ++i)
    main_loop_pass(h.p);
  EXPECT_EQ(h.driver.sent.size(), sent_before) << "nothing is asked while nothing came";

  h.driver.serve(update + update);
  main_loop_pass(h.p);
  EXPECT_EQ(h.driver.sent.substr(sent_before), request) << "the first update has ended";
  main_loop_pass(h.p);
  EXPECT_EQ(h.driver.sent.substr(sent_before), request + request) << "and the second";
  for (int i = 0; i < 5; ++i)
    main_loop_pass(h.p);
  EXPECT_EQ(h.driver.sent.substr(sent_before), request + request);

  h.driver.room = 0;
  h.driver.serve(update);
  sent_before = h.driver.sent.size();
  main_loop_pass(h.p);
  EXPECT_EQ(h.driver.refused_writes, 1);
  EXPECT_EQ(h.driver.sent.size(), sent_before);
  h.driver.room.reset();
  main_loop_pass(h.p);
  EXPECT_EQ(h.driver.sent.substr(sent_before), request)
      << "the refused request, once there is room";
  main_loop_pass(h.p);
  EXPECT_EQ(h.driver.sent.substr(sent_before), request);
}

// Idle passes wait 10 ms while the session is busy and a quarter of a second
// once it has been quiet for a second of such waits; a byte from the server
// or a typed key makes it busy again. The bytes sent never depend on it.
TEST(MainLoop, IdleWaitsGrowOnceTheSessionIsQuietAndShrinkWithBytesOrKeys) {
  struct Case {
    const char* what;
    std::function<void(Harness&)> wake;  // empty: nothing happens
    bool busy_again;
  };
  const Case cases[] = {
      {"nothing", nullptr, false},
      {"a server message", [](Harness& h) { h.driver.serve(Wire{}.u8(2).bytes); }, true},
      {"a typed key", [](Harness& h) { h.platform.keys.push_back("a"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.run_handshake();
    h.platform.wait_bounds.clear();
    const std::size_t sent_before = h.driver.sent.size();
    for (int i = 0; i < 110; ++i)
      main_loop_pass(h.p);
    ASSERT_EQ(h.platform.wait_bounds.size(), 110u);
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(h.platform.wait_bounds[i], 10) << "wait " << i;
    for (int i = 100; i < 110; ++i)
      EXPECT_EQ(h.platform.wait_bounds[i], 250) << "wait " << i;
    // Every pass still sent its one request, whatever it waited.
    EXPECT_EQ(requests_in(BytesView(h.driver.sent).substr(sent_before)), 110);

    if (c.wake) c.wake(h);
    const int waits_before = h.platform.waits;
    main_loop_pass(h.p);
    EXPECT_EQ(h.platform.waits - waits_before, c.wake ? 0 : 1)
        << "only a pass with nothing to do waits";
    main_loop_pass(h.p);
    EXPECT_EQ(h.platform.wait_bounds.back(), c.busy_again ? 10 : 250);
  }
}

// With one request outstanding ("/ENCODINGS") a pass has nothing to ask for
// between updates: it waits a quarter of a second from the start, also right
// after an update, and the server's bytes end the wait when they come.
TEST(MainLoop, UnderEncodingsIdlePassesWaitTheQuietBoundEvenWhenBusy) {
  Harness h;
  h.p.settings.switches.set_value("/ENCODINGS", "");
  h.run_handshake();
  h.platform.wait_bounds.clear();
  for (int i = 0; i < 3; ++i)
    main_loop_pass(h.p);
  h.driver.serve(Wire{}.u8(0).u8(0).u16(0).bytes);  // an update of no rectangles
  const int waits_before = h.platform.waits;
  main_loop_pass(h.p);
  EXPECT_EQ(h.platform.waits, waits_before) << "the pass that handled the update";
  main_loop_pass(h.p);
  EXPECT_EQ(h.platform.wait_bounds, (std::vector<int>{250, 250, 250, 250}));
}

TEST(MainLoop, WithExactly16000BytesWaitingItStillReadsButDoesNotRequest) {
  Harness h;
  h.run_handshake();
  // 16001 Bells: the first pass handles one and leaves exactly 16000.
  h.p.session.receive_buffer.append(Bytes(16001, '\x02'));
  h.driver.sent.clear();
  const int reads_before = h.driver.reads;
  main_loop_pass(h.p);
  EXPECT_EQ(h.driver.reads, reads_before) << "more than 16000 waited: no read";
  EXPECT_EQ(h.p.session.receive_buffer.size(), 16000u);
  EXPECT_EQ(requests_in(h.driver.sent), 0);
  main_loop_pass(h.p);
  EXPECT_EQ(h.driver.reads, reads_before + 1) << "exactly 16000 waiting: it reads";
  EXPECT_EQ(requests_in(h.driver.sent), 1) << "15999 left: it requests";
}

TEST(MainLoop, TheDebugDumpShowsTheWholeBufferAfterEachRead) {
  struct Case {
    const char* tail;
    bool dumps;
  };
  const Case cases[] = {{"/DEBUG", true}, {"/DEBUG ", false}, {"/DEBUG /INFO", false}, {"", false}};
  for (const Case& c : cases) {
    Harness h;
    h.platform.tail = c.tail;
    h.detect();
    h.driver.serve("AB");
    h.driver.serve("\x01");
    main_loop_pass(h.p);
    const bool dumped = h.platform.console.find(" 65  66 ") != std::string::npos;
    EXPECT_EQ(dumped, c.dumps) << "'" << c.tail << "'";
    if (c.dumps) {
      EXPECT_EQ(h.platform.console, "AB\n 65  66 \nAB\x01\n 65  66  1 \n");
    }
  }
}

TEST(MainLoop, TheDebugDumpFollowsEveryReadThatAddsBytesTheTopUpsAndWaitsIncluded) {
  Harness h;
  h.platform.tail = "/DEBUG";
  h.run_handshake();
  h.platform.console.clear();
  Wire rectangle;
  testing::rect(rectangle, 0, 0, 2, 2, 0);
  const Bytes header = testing::update(1);
  h.driver.serve(header);     // the pass's own read
  h.driver.serve("");         // ends it
  h.driver.serve(rectangle);  // the update's top-up
  h.driver.serve("AB");       // the first row's top-up
  h.driver.serve("");         // the second row's top-up brings nothing...
  h.driver.serve("CD");       // ...and the wait for the row reads on
  main_loop_pass(h.p);
  // Each dump shows the buffer as that read left it (the update's header is
  // taken before its top-up, each row before the next row's).
  const Bytes expected[] = {header, rectangle, "AB", "CD"};
  std::size_t at = 0;
  for (const Bytes& buffer : expected) {
    Bytes values;
    for (char c : buffer)
      values += " " + std::to_string(static_cast<std::uint8_t>(c)) + " ";
    const std::size_t dump = h.platform.console.find(buffer + "\n" + values + "\n", at);
    ASSERT_NE(dump, Bytes::npos) << "no dump of " << values << " in order";
    at = dump + 1;
  }
  EXPECT_EQ(h.platform.screen.pixel(1, 1), ('D' + 8) / 17) << "the picture is drawn as without it";
}

TEST(MainLoop, ServerDisconnectedReturnsToTextModeFirst) {
  Harness h;
  h.run_handshake();
  h.driver.close_when_drained = true;
  EXPECT_EQ(h.passes_until_idle(), 0);
  const auto& e = h.platform.events;
  const auto text = std::find(e.begin(), e.end(), "set_text_mode");
  ASSERT_NE(text, e.end());
  EXPECT_EQ(*(text + 1), "set_colour 7 0");
  EXPECT_EQ(h.platform.lines().back(), "Server disconnected!");
}

// A server that closes right after the pixel format announced by default may
// have refused it: a line of advice beside the console points to "/COLOR".
// The console ends with "Server disconnected!" as ever; a close before the
// format went, after the server had spoken, or under "/COLOR" gets no advice.
TEST(MainLoop, AServerThatClosesRightAfterThePixelFormatGetsAdviceOfColor) {
  const Bytes advice =
      "kestrel: the server closed the connection after the pixel format, which it may refuse: "
      "run kestrel with /COLOR";
  struct Case {
    const char* what;
    Bytes tail;
    Bytes after_handshake;  // served before the close; empty: nothing
    bool handshake;         // false: closed before ServerInit
    bool advised;
  };
  const Case cases[] = {
      {"closed at once", "", "", true, true},
      {"closed at once under /COLOR", "/COLOR", "", true, false},
      {"a bell first", "", "\x02", true, false},
      {"an empty update first", "", Wire{}.u8(0).u8(0).u16(0).bytes, true, false},
      {"closed in the handshake", "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.platform.tail = c.tail;
    if (c.handshake) {
      h.run_handshake();
      if (!c.after_handshake.empty()) h.driver.serve(c.after_handshake);
    } else {
      h.driver.serve("RFB 003.008\n");
      start_up(h.p);
    }
    h.driver.close_when_drained = true;
    EXPECT_EQ(h.passes_until_idle(), 0);
    EXPECT_EQ(h.platform.lines().back(), "Server disconnected!");
    EXPECT_EQ(h.platform.advice, c.advised ? std::vector<Bytes>{advice} : std::vector<Bytes>{});
  }
}

TEST(MainLoop, NoDriverAtAllEndsWithServerDisconnectedAndNoCallButTheProbe) {
  testing::FakePlatform platform;  // nothing answers at 0x61
  platform.input_lines = {"", "", ""};
  Program p{platform};
  EXPECT_EQ(run_program(p), 1) << "no connection ever opened: a start that failed";
  const auto lines = platform.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Server disconnected!");
  EXPECT_EQ(lines.back(), "Could not connect to 127.0.0.1 port 5900: no TCP/IP driver.");
  ASSERT_EQ(platform.interrupts.size(), 1u);
  EXPECT_EQ(platform.interrupts[0].second.ax, driver_function::detect);
}

TEST(MainLoop, AConnectionThatNeverOpenedSaysWhyAndEndsWithExitCode1) {
  struct Case {
    std::uint8_t why;         // byte 18 of the status record
    std::uint8_t error_code;  // DL
    const char* line;
  };
  const Case cases[] = {
      {tcp_driver::open_failure::refused, 2,
       "Could not connect to 127.0.0.1 port 5901: connection refused."},
      {tcp_driver::open_failure::timed_out, 5,
       "Could not connect to 127.0.0.1 port 5901: timed out."},
      {tcp_driver::open_failure::unreachable, 2,
       "Could not connect to 127.0.0.1 port 5901: network or host unreachable."},
      {tcp_driver::open_failure::other, 2, "Could not connect to 127.0.0.1 port 5901."},
      {tcp_driver::open_failure::none, 5, "Could not connect to 127.0.0.1 port 5901: timed out."},
      {tcp_driver::open_failure::none, 2, "Could not connect to 127.0.0.1 port 5901."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Harness h;
    h.platform.input_lines = {"", "5901", ""};
    h.driver.state = connection_state::none;
    h.driver.error_code = c.error_code;
    h.platform.memory.write(
        testing::FakeDriver::segment,
        testing::FakeDriver::status_offset + tcp_driver::status_record::open_failure, c.why);
    EXPECT_EQ(h.run(), 1);
    const auto lines = h.platform.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Server disconnected!");
    EXPECT_EQ(lines.back(), c.line);
    EXPECT_TRUE(h.driver.closed);
    EXPECT_TRUE(h.driver.sent.empty());
  }
}

TEST(MainLoop, EveryEndAfterTheConnectionOpenedKeepsExitCode0) {
  // Open on the first pass, gone (a reset) on the second.
  Harness h;
  h.server.play(h.driver, {{"", "RFB 003.008\n"}}, false);
  start_up(h.p);
  main_loop_pass(h.p);
  h.driver.state = connection_state::none;
  h.platform.memory.write(
      testing::FakeDriver::segment,
      testing::FakeDriver::status_offset + tcp_driver::status_record::open_failure,
      tcp_driver::open_failure::refused);  // stale: the connection did open
  EXPECT_EQ(h.passes_until_idle(), 0);
  EXPECT_EQ(h.platform.lines().back(), "Server disconnected!");
}

TEST(MainLoop, APeerThatResetAtOnceWasStillConnected) {
  // The state never showed 4 or 7, but the driver says the connection was open.
  Harness h;
  h.driver.state = connection_state::none;
  h.platform.memory.write(testing::FakeDriver::segment,
                          testing::FakeDriver::status_offset + tcp_driver::status_record::was_open,
                          1);
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(h.platform.lines().back(), "Server disconnected!");
}

TEST(MainLoop, AServerThatClosesBeforeItsVersionEndsTheProgram) {
  Harness h;
  h.driver.close_when_drained = true;
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(h.platform.lines().back(), "Server disconnected!");
}

}  // namespace
}  // namespace kestrel
