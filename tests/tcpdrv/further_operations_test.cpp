// Passive open, the count of waiting bytes, the peer's address, the
// release of the driver, and the console diagnostics.
#include <gtest/gtest.h>

#include "tcpdrv/driver_client.h"
#include "tests/tcpdrv/driver_script.h"

namespace kestrel {
namespace {

using testing::blocks_sent;
using testing::RecordingPlatform;
using testing::ScriptedDriver;
using testing::vectors_used;

// Runs the client's operations against a scripted handler on vector 0x61. SetUp completes
// detection, so each test starts with a detected driver and empty records. A test first queues its
// reply blocks, then calls an operation, then compares the blocks sent, the far bytes read and the
// fields left in p.driver. Replies are taken in call order, so they must be queued before the call
// that consumes them.
struct Further : ::testing::Test {
  RecordingPlatform platform;
  // Must follow platform and precede nothing that makes calls: its constructor installs a handler
  // in platform.vectors that captures this object.
  ScriptedDriver driver{platform};
  Program p{platform};

  void SetUp() override {
    set_timeout(p, 5);
    // Consumed by driver_detect, so the replies a test queues later start with its own first call.
    driver.then(RegisterBlock{.ax = 0, .es = 0xC000});
    ASSERT_EQ(driver_detect(p, 0x61), 1);
    // Drops what detection recorded, so the exact comparisons in the tests count only their own
    // calls and reads.
    platform.interrupts.clear();
    platform.far_reads.clear();
  }
  std::vector<RegisterBlock> sent() const { return blocks_sent(platform); }
};

// --- tcp_listen ------------------------------------------------------------------

TEST_F(Further, Listen23IsOneCallAndOneHousekeepingCall) {
  // Leftovers in the input block show which registers tcp_listen sets itself: si and di go out as
  // 0, while es passes through as 0x7777.
  p.driver.input_block.si = 0x5555;
  p.driver.input_block.di = 0x6666;
  p.driver.input_block.es = 0x7777;
  // The return value comes from bx of the first reply, 9 rather than 1, while last_error ends as
  // the low byte of dx in the second, 4 rather than 3.
  driver.then(RegisterBlock{.bx = 0x0009, .dx = 0x0003})
      .then(RegisterBlock{.bx = 0x0001, .dx = 0x0004});
  EXPECT_EQ(tcp_listen(p, 23), 9);
  const RegisterBlock listen{
      .ax = 0x1001, .bx = 23, .cx = 0, .dx = 91, .si = 0, .di = 0, .es = 0x7777};
  // The second call reuses the input block, so bx still holds 23 and only ax and dx differ.
  RegisterBlock poll = listen;
  poll.ax = 0x0200;
  poll.dx = 0;
  EXPECT_EQ(sent(), (std::vector<RegisterBlock>{listen, poll}));
  EXPECT_EQ(p.driver.last_error, 4);
}

// --- tcp_available -----------------------------------------------------------------

TEST_F(Further, AvailableIsOneStatusCallReturningItsOutputAx) {
  // Here dx carries two values: state 4 in the high byte, and 5 in the low byte, which becomes
  // last_error.
  driver.then(RegisterBlock{.ax = 1234, .dx = 0x0405});
  EXPECT_EQ(tcp_available(p, 2), 1234);
  EXPECT_EQ(sent(), (std::vector<RegisterBlock>{{.ax = 0x1400, .bx = 2}}));
  EXPECT_EQ(p.driver.last_error, 5);
}

TEST_F(Further, AvailableReturnsTheCountInAnyStateAsAnUnsignedWord) {
  // State 7 does not suppress the count, and 0xFFFF must come back as 65535, not -1.
  driver.then(RegisterBlock{.ax = 0xFFFF, .dx = 0x0700});
  EXPECT_EQ(tcp_available(p, 2), 0xFFFF);
}

TEST(Available, WithNoDriverEverDetectedIsZeroWithoutACall) {
  testing::FakePlatform platform;
  Program p{platform};
  EXPECT_EQ(tcp_available(p, 1), 0);
  // With no driver the client sets the error itself, as no reply exists to supply one.
  EXPECT_EQ(p.driver.last_error, driver_error::err_badcall);
  EXPECT_TRUE(platform.interrupts.empty());
}

// --- tcp_peer ------------------------------------------------------------------------

TEST_F(Further, PeerInState4ReadsBytes6To9OfTheStatusRecord) {
  platform.memory.segment(0xD100);
  const std::uint8_t address[] = {192, 168, 7, 42};
  for (int i = 0; i < 4; ++i)
    platform.memory.write(0xD100, static_cast<std::uint16_t>(0x0306 + i), address[i]);
  // The state is the high byte of dx, here 4, and es:di points at the record, so the address
  // starts at 0x0300 + 6 = 0x0306.
  driver.then(RegisterBlock{.dx = 0x0400, .di = 0x0300, .es = 0xD100});
  EXPECT_EQ(tcp_peer(p, 1), "192.168.7.42");
  EXPECT_EQ(sent(), (std::vector<RegisterBlock>{{.ax = 0x1400, .bx = 1}}))
      << "no housekeeping call";
  // Comparing the whole list also proves that no other byte of the record is read.
  EXPECT_EQ(platform.far_reads,
            (std::vector<std::pair<std::uint16_t, std::uint16_t>>{
                {0xD100, 0x0306}, {0xD100, 0x0307}, {0xD100, 0x0308}, {0xD100, 0x0309}}));
}

TEST_F(Further, PeerOffsetsWrapWithinTheSegment) {
  platform.memory.segment(0xD100);
  const std::uint8_t address[] = {10, 20, 30, 40};
  const std::uint16_t offsets[] = {0xFFFF, 0x0000, 0x0001, 0x0002};
  for (int i = 0; i < 4; ++i)
    platform.memory.write(0xD100, offsets[i], address[i]);
  // 0xFFF9 + 6 is 0xFFFF, so the second byte's offset overflows 16 bits and continues at 0x0000 in
  // the same segment.
  driver.then(RegisterBlock{.dx = 0x0400, .di = 0xFFF9, .es = 0xD100});
  EXPECT_EQ(tcp_peer(p, 1), "10.20.30.40");
  // Fatal on mismatch, because the loop below indexes four entries.
  ASSERT_EQ(platform.far_reads.size(), 4u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(platform.far_reads[static_cast<std::size_t>(i)].second, offsets[i]);
}

TEST_F(Further, PeerInAnyOtherStateIs0_0_0_0WithoutReadingTheRecord) {
  for (int state : {0, 1, 3, 5, 7, 255}) {
    // Shifting puts the state in the high byte, so 3 becomes 0x0300. The record pointer is filled
    // in to show that the state alone prevents the reads.
    driver.then(
        RegisterBlock{.dx = static_cast<std::uint16_t>(state << 8), .di = 0x0300, .es = 0xD100});
    EXPECT_EQ(tcp_peer(p, 1), "0.0.0.0") << state;
  }
  EXPECT_TRUE(platform.far_reads.empty());
}

TEST(Peer, WithNoDriverEverDetectedIs0_0_0_0) {
  testing::FakePlatform platform;
  Program p{platform};
  EXPECT_EQ(tcp_peer(p, 1), "0.0.0.0");
  EXPECT_TRUE(platform.interrupts.empty());
}

// --- driver_unload ---------------------------------------------------------------------

TEST_F(Further, UnloadIsOneCallRecordingNothingAndKeepsTheVector) {
  // Differs from the 1 in the reply's low dx byte, so recording that status would show.
  p.driver.last_error = 3;
  // Unload sets ax but leaves bx as it was, so this value appears in the block sent.
  p.driver.input_block.bx = 0x0042;
  driver.then(RegisterBlock{.dx = 0x0001});
  driver_unload(p);
  EXPECT_EQ(sent(), (std::vector<RegisterBlock>{{.ax = 0x0100, .bx = 0x0042}}))
      << "no housekeeping call";
  EXPECT_EQ(p.driver.last_error, 3);
  EXPECT_EQ(p.driver.driver_present, 0);
  EXPECT_EQ(p.driver.driver_vector, 0x61);
  // The reply is still stored in the output block, although its status does not reach last_error.
  EXPECT_EQ(p.driver.output_block.dx, 0x0001);

  // Clearing driver_present does not stop later calls, which still use the kept vector. The script
  // is empty by now, so the handler leaves this call's block unchanged.
  tcp_status(p, 1);
  EXPECT_EQ(vectors_used(platform), (std::vector<int>{0x61, 0x61})) << "later calls still go there";
}

TEST(Unload, WithNoDriverEverDetectedMakesNoCall) {
  testing::FakePlatform platform;
  Program p{platform};
  // Must survive: unlike tcp_available, unloading without a driver does not store err_badcall.
  p.driver.last_error = 7;
  driver_unload(p);
  EXPECT_TRUE(platform.interrupts.empty());
  EXPECT_EQ(p.driver.last_error, 7);
  EXPECT_EQ(p.driver.driver_present, 0);
}

// --- clear_input_block ---------------------------------------------------------------

TEST_F(Further, ClearInputBlockZeroesAllTenWords) {
  // Ten different nonzero values, so a word that was missed shows up in the comparison.
  p.driver.input_block = RegisterBlock{
      .ax = 1, .bx = 2, .cx = 3, .dx = 4, .bp = 5, .si = 6, .di = 7, .flags = 8, .ds = 9, .es = 10};
  clear_input_block(p);
  EXPECT_EQ(p.driver.input_block, RegisterBlock{});
  tcp_status(p, 3);
  EXPECT_EQ(sent(), (std::vector<RegisterBlock>{{.ax = 0x1400, .bx = 3}}));
}

// --- print_registers -----------------------------------------------------------------

TEST(PrintRegisters, OneLinePerWordSignedDecimalAndUnsignedHex) {
  testing::FakePlatform platform;
  Program p{platform};
  // Covers both ends of the signed range: 0x7FFF prints as 32767 and 0x8000 as -32768. A minus
  // sign takes the place of the space after the colon, and hex drops leading zeros, so 0x0A0B is
  // A0Bh.
  p.driver.output_block = RegisterBlock{.ax = 0x1000,
                                        .bx = 0xFFFF,
                                        .cx = 0,
                                        .dx = 0x8000,
                                        .bp = 0x7FFF,
                                        .si = 0x00AB,
                                        .di = 0x0A0B,
                                        .flags = 0x0202,
                                        .ds = 1,
                                        .es = 0xC800};
  print_registers(p);
  EXPECT_EQ(platform.lines(), (std::vector<std::string>{
                                  "   ax: 4096 (1000h)",
                                  "   bx:-1 (FFFFh)",
                                  "   cx: 0 (0h)",
                                  "   dx:-32768 (8000h)",
                                  "   bp: 32767 (7FFFh)",
                                  "   si: 171 (ABh)",
                                  "   di: 2571 (A0Bh)",
                                  "flags: 514 (202h)",
                                  "   ds: 1 (1h)",
                                  "   es:-14336 (C800h)",
                              }));
  EXPECT_EQ(platform.console.back(), '\n');
}

TEST(PrintRegisters, ShowsTheOutputBlockOfTheLatestCall) {
  testing::FakePlatform platform;
  ScriptedDriver driver(platform);
  Program p{platform};
  driver.then(RegisterBlock{.ax = 0, .dx = 0x0105, .es = 0xC000});
  driver_detect(p, 0x61);
  print_registers(p);
  EXPECT_EQ(platform.lines()[0], "   ax: 0 (0h)");
  EXPECT_EQ(platform.lines()[3], "   dx: 261 (105h)");
  // 0xC000 is 49152, which as a signed word is 49152 - 65536 = -16384.
  EXPECT_EQ(platform.lines()[9], "   es:-16384 (C000h)");
}

// --- print_last_error -----------------------------------------------------------------

TEST(PrintLastError, NamesCodesOneToSixOnTheSameLine) {
  const char* names[] = {"err_badcall",   "err_critical", "err_nohandles",
                         "err_badhandle", "err_timeout",  "err_badsession"};
  for (std::uint16_t code = 1; code <= 6; ++code) {
    // A new platform for each code, since the comparison is with the whole console text.
    testing::FakePlatform platform;
    Program p{platform};
    p.driver.last_error = code;
    print_last_error(p);
    EXPECT_EQ(platform.console,
              "ERROR CODE " + std::to_string(code) + "!!! " + names[code - 1] + "\n");
  }
}

TEST(PrintLastError, Code5IsTheSingleLineOfTheTimeout) {
  testing::FakePlatform platform;
  Program p{platform};
  p.driver.last_error = 5;
  print_last_error(p);
  EXPECT_EQ(platform.lines(), (std::vector<std::string>{"ERROR CODE 5!!! err_timeout"}));
}

// Without a known name the text stops after the exclamation marks and a space, with no newline, so
// later output would continue on that line.
TEST(PrintLastError, AnyOtherCodeLeavesTheLineOpen) {
  for (std::uint16_t code : {0, 7, 99, 255}) {
    testing::FakePlatform platform;
    Program p{platform};
    p.driver.last_error = code;
    print_last_error(p);
    EXPECT_EQ(platform.console, "ERROR CODE " + std::to_string(code) + "!!! ") << code;
  }
}

TEST(DriverErrorName, IsEmptyOutside1To6) {
  // Tests both edges of the range: 0 and 7 give an empty name, 1 and 6 the first and last real
  // ones.
  EXPECT_EQ(driver_error_name(0), "");
  EXPECT_EQ(driver_error_name(1), "err_badcall");
  EXPECT_EQ(driver_error_name(6), "err_badsession");
  EXPECT_EQ(driver_error_name(7), "");
}

}  // namespace
}  // namespace kestrel
