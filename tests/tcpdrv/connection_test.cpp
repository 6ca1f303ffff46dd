// Open, close, read, write and status: the exact register
// blocks that go out, which words stay as an earlier call left them, what is
// recorded in last_error and which operations end with the housekeeping call.
#include <gtest/gtest.h>

#include "tcpdrv/driver_client.h"
#include "tests/fakes/fake_driver.h"
#include "tests/tcpdrv/driver_script.h"

namespace kestrel {
namespace {

using testing::blocks_sent;
using testing::ScriptedDriver;
using testing::vectors_used;

// The fake platform's data segment: receive_area at 0x0100, send_area at 0x1200.
constexpr std::uint16_t data_seg = 0x1234;
constexpr std::uint16_t receive_off = 0x0100;
constexpr std::uint16_t send_off = 0x1200;

// A program after set_timeout(5) and a successful detection at 0x61, as the
// start-up leaves it, with a raw handler answering from a script.
struct Scripted : ::testing::Test {
  // The order of these members matters: they are initialised from top to bottom, and both driver
  // and p are built on platform.
  testing::FakePlatform platform;
  ScriptedDriver driver{platform};
  Program p{platform};

  void SetUp() override {
    // 5 seconds become 91 ticks, the dx expected in the open, close, read and write blocks below.
    set_timeout(p, 5);
    driver.then(RegisterBlock{.ax = 0, .dx = 0x0000, .di = 0x0000, .es = 0xC000});
    ASSERT_EQ(driver_detect(p, 0x61), 1);
    // The detection itself is removed from the list, so sent()[0] is the first call that a test
    // makes.
    platform.interrupts.clear();
  }
  std::vector<RegisterBlock> sent() const { return blocks_sent(platform); }
};

// --- tcp_open -------------------------------------------------------------------

TEST_F(Scripted, OpenOf10_0_0_1IsOneCallAndOneHousekeepingCall) {
  driver
      .then(RegisterBlock{.ax = 0x1111, .bx = 0x0007, .dx = 0x0005})   // open: handle 7, dl 5
      .then(RegisterBlock{.ax = 0x2222, .bx = 0x0099, .dx = 0x0002});  // housekeeping: dl 2
  EXPECT_EQ(tcp_open(p, "10.0.0.1", 5900), 7) << "the handle is the open's bx, not the poll's";
  // The address travels as two words with the earlier part in the low byte: 10 and 0 give di
  // 0x000A, and 0 and 1 give si 0x0100. The port is in cx.
  const RegisterBlock open{.ax = 0x1000, .bx = 0, .cx = 5900, .dx = 91, .si = 0x0100, .di = 0x000A};
  // The housekeeping call reuses the same input block and rewrites only ax and dx, so its expected
  // block is a copy of the open's with those two changed.
  RegisterBlock poll = open;
  poll.ax = 0x0200;
  poll.dx = 0;
  EXPECT_EQ(sent(), (std::vector<RegisterBlock>{open, poll}));
  EXPECT_EQ(vectors_used(platform), (std::vector<int>{0x61, 0x61}));
  EXPECT_EQ(p.driver.last_error, 2) << "replaced by the housekeeping call's code";
  EXPECT_EQ(p.driver.output_block.bx, 0x0099);
  EXPECT_EQ(p.driver.input_block.dx, 0);
}

TEST_F(Scripted, OpenWritesBxZeroAndLeavesBpFlagsDsEsAsTheyWere) {
  // The words that the open must replace start as 9, and those it must leave alone have values of
  // their own. An assertion on the whole block therefore shows both kinds of mistake.
  p.driver.input_block = RegisterBlock{.ax = 9,
                                       .bx = 9,
                                       .cx = 9,
                                       .dx = 9,
                                       .bp = 0x0B0B,
                                       .si = 9,
                                       .di = 9,
                                       .flags = 0x0F0F,
                                       .ds = 0x0D0D,
                                       .es = 0x0E0E};
  tcp_open(p, "192.168.1.20", 80);
  ASSERT_EQ(sent().size(), 2u);
  // 192 is 0xC0 and 168 is 0xA8, so di is 0xA8C0; 1 and 20 (0x14) give si 0x1401. No part is zero
  // here, so a swap inside either word would be visible.
  EXPECT_EQ(sent()[0], (RegisterBlock{.ax = 0x1000,
                                      .bx = 0,
                                      .cx = 80,
                                      .dx = 91,
                                      .bp = 0x0B0B,
                                      .si = 0x1401,
                                      .di = 0xA8C0,
                                      .flags = 0x0F0F,
                                      .ds = 0x0D0D,
                                      .es = 0x0E0E}));
}

TEST_F(Scripted, OpenCarriesTheTimeoutAsSetAndAPortAbove32767) {
  // The largest time-out, 32760 ticks, and the largest port, 65535, must both arrive unchanged.
  // The port uses all 16 bits, so handling it as a signed number would spoil it.
  set_timeout(p, 1800);
  tcp_open(p, "1.2.3.4", 65535);
  EXPECT_EQ(sent()[0].dx, 32760);
  EXPECT_EQ(sent()[0].cx, 65535);
  EXPECT_EQ(sent()[0].di, 0x0201);
  EXPECT_EQ(sent()[0].si, 0x0403);
}

TEST_F(Scripted, OpenOfAHostWithoutThreeDotsEndsTheProgramBeforeAnyCall) {
  for (const char* host : {"nodots", "", "1.2.3", "  "}) {
    testing::FakePlatform fresh;
    Program q{fresh};
    // A try block is used because the exit code has to be read from the exception. ADD_FAILURE
    // does not leave the loop, so the remaining hosts are still tested after one that went on.
    try {
      tcp_open(q, host, 5900);
      ADD_FAILURE() << "went on: " << host;
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exit_code, 255) << host;
    }
    EXPECT_EQ(fresh.fault, "Illegal function call") << host;
    EXPECT_TRUE(fresh.interrupts.empty()) << host;
  }
}

// The fault depends on how far off the number is. 256 and -1 are valid 16-bit numbers but not
// bytes, and give "Illegal function call"; 99999 does not even fit a signed 16-bit number and
// gives "Overflow".
TEST_F(Scripted, OpenOfAnAddressPartOutOfRangeEndsTheProgramBeforeAnyCall) {
  struct Case {
    const char* host;
    const char* fault;
  } cases[] = {{"1.2.3.256", "Illegal function call"},
               {"1.2.3.255.5", "Illegal function call"},
               {"-1.0.0.1", "Illegal function call"},
               {"1.2.99999.4", "Overflow"}};
  for (const Case& c : cases) {
    // The cases share the fixture's platform, so the calls and the fault of the case before have
    // to be cleared, or they would be counted for this one.
    platform.interrupts.clear();
    platform.fault.reset();
    EXPECT_THROW(tcp_open(p, c.host, 5900), ProgramEnd) << c.host;
    EXPECT_EQ(platform.fault, c.fault) << c.host;
    EXPECT_TRUE(platform.interrupts.empty()) << c.host;
  }
}

TEST_F(Scripted, WithFaultsSkippedABadHostStillCallsWithTheDiAndSiLeftBefore) {
  // This open supplies the address words that the second one will find in the input block. Faults
  // are switched to skipping only afterwards.
  tcp_open(p, "10.0.0.1", 5900);
  p.keyboard.skip_faults = true;
  platform.interrupts.clear();
  tcp_open(p, "nodots", 23);
  EXPECT_FALSE(platform.fault.has_value());
  EXPECT_EQ(sent(), (std::vector<RegisterBlock>{
                        {.ax = 0x1000, .bx = 0, .cx = 23, .dx = 91, .si = 0x0100, .di = 0x000A},
                        {.ax = 0x0200, .bx = 0, .cx = 23, .dx = 0, .si = 0x0100, .di = 0x000A}}));
}

TEST_F(Scripted, WithFaultsSkippedAPartOutOfRangeGivesNoByteAndTheOthersAreStillMade) {
  tcp_open(p, "10.0.0.1", 5900);
  p.keyboard.skip_faults = true;
  platform.interrupts.clear();
  // Bytes 1, 2, 4 are made; di takes 1 and 2; si lacks its second byte and
  // keeps the 0x0100 of the open before.
  tcp_open(p, "1.2.300.4", 5900);
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[0].di, 0x0201);
  // si is written in one step from parts 3 and 4 together. The valid 4 therefore does not appear
  // on its own: the word stays 0x0100 instead of becoming 0x0400.
  EXPECT_EQ(sent()[0].si, 0x0100);
}

// --- tcp_close ---------------------------------------------------------------------

TEST_F(Scripted, CloseIsOneCallThenHousekeepingWithBxStillTheHandle) {
  // Closing writes neither cx nor si. These marks show that both go out as they were found, in the
  // close and in the housekeeping call after it.
  p.driver.input_block.cx = 0x4444;
  p.driver.input_block.si = 0x5555;
  // The two replies carry different codes, so the final last_error tells which call was recorded
  // last.
  driver.then(RegisterBlock{.dx = 0x0004}).then(RegisterBlock{.dx = 0x0000});
  tcp_close(p, 3);
  EXPECT_EQ(sent(), (std::vector<RegisterBlock>{
                        {.ax = 0x1101, .bx = 3, .cx = 0x4444, .dx = 91, .si = 0x5555},
                        {.ax = 0x0200, .bx = 3, .cx = 0x4444, .dx = 0, .si = 0x5555}}));
  EXPECT_EQ(p.driver.last_error, 0) << "the housekeeping call's code, not the close's 4";
}

// --- tcp_get -----------------------------------------------------------------------

// Places bytes in receive_area (as the driver would) and answers ax = count.
void answer_read(ScriptedDriver& driver, testing::FakePlatform& platform, const Bytes& bytes,
                 std::uint16_t count, std::uint16_t dx = 0) {
  // A scripted reply only returns registers, so the data has to be in memory before the read is
  // made. The number of bytes placed and the count reported are separate, which lets a test claim
  // more than the area holds.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    platform.memory.write(data_seg, static_cast<std::uint16_t>(receive_off + i),
                          static_cast<std::uint8_t>(bytes[i]));
  }
  // Two replies are queued, one for the read and one for the housekeeping call that follows it.
  // With only one, a later read in the same test would no longer be matched with its own reply.
  driver.then(RegisterBlock{.ax = count, .dx = dx}).then(RegisterBlock{.dx = 0});
}

TEST_F(Scripted, GetSetsEsDiToReceiveAreaCx4096AndTheTimeoutThenPolls) {
  answer_read(driver, platform, "hello", 5, 0x0003);
  const BytesView got = tcp_get(p, 1);
  EXPECT_EQ(got, "hello");
  // cx tells the driver how much room there is, the full 4096 bytes of receive_area, and es:di
  // where it is. The number of bytes that arrived comes back in ax.
  const RegisterBlock read{
      .ax = 0x1201, .bx = 1, .cx = 4096, .dx = 91, .di = receive_off, .es = data_seg};
  RegisterBlock poll = read;
  poll.ax = 0x0200;
  poll.dx = 0;
  EXPECT_EQ(sent(), (std::vector<RegisterBlock>{read, poll}));
  EXPECT_EQ(p.driver.last_error, 0);
}

TEST_F(Scripted, GetReturnsAViewOfReceiveArea) {
  answer_read(driver, platform, "abc", 3);
  const BytesView got = tcp_get(p, 1);
  // Comparing addresses shows that nothing was copied. The view is good only until the next read
  // puts its bytes in the same area, so a caller that needs the data longer must copy it first.
  EXPECT_EQ(static_cast<const void*>(got.data()),
            static_cast<const void*>(platform.data_bytes(receive_off, 1).data()));
}

TEST_F(Scripted, GetOfZeroIsEmptyAndAbove4096IsAllOfReceiveArea) {
  answer_read(driver, platform, "", 0);
  EXPECT_TRUE(tcp_get(p, 1).empty());
  const Bytes area(4096, 'r');
  // The count is read as a signed 16-bit number and limited to the size of the area. 0x7FFF is the
  // largest positive one; 4096 is the last that is used as it stands, and 4097 the first that is
  // cut down.
  for (std::uint16_t n : {4096, 4097, 5000, 0x7FFF}) {
    answer_read(driver, platform, area, n);
    EXPECT_EQ(tcp_get(p, 1).size(), 4096u) << n;
  }
}

TEST_F(Scripted, GetOfANegativeCountFaultsBeforeTheFirstKey) {
  // As a signed number 0x8000 is -32768, which cannot be a length. One reply is enough, because
  // the program ends before a second call.
  driver.then(RegisterBlock{.ax = 0x8000});
  EXPECT_THROW(tcp_get(p, 1), ProgramEnd);
  EXPECT_EQ(platform.fault, "Illegal function call");
  EXPECT_EQ(sent().size(), 1u) << "the program ended before the housekeeping call";
}

TEST_F(Scripted, GetOfANegativeCountWithFaultsSkippedIsEmptyButStillRecordsAndPolls) {
  p.keyboard.skip_faults = true;
  // 0xFFFF is -1. Skipping the fault drops only the step that makes the view; the housekeeping
  // call still follows, and its code 1 is the one left in last_error.
  driver.then(RegisterBlock{.ax = 0xFFFF, .dx = 0x0005}).then(RegisterBlock{.dx = 0x0001});
  EXPECT_TRUE(tcp_get(p, 1).empty());
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[1].ax, 0x0200);
  EXPECT_EQ(p.driver.last_error, 1);
  EXPECT_FALSE(platform.fault.has_value());
}

TEST_F(Scripted, EsStaysZeroUntilTheFirstReadAndKeepsTheDataSegmentAfterwards) {
  tcp_status(p, 1);
  tcp_open(p, "10.0.0.1", 5900);
  // Three blocks are checked here: the status call, the open and the open's housekeeping call.
  // None of these operations writes es.
  for (const RegisterBlock& b : sent())
    EXPECT_EQ(b.es, 0) << b;
  // Even a read that brings no bytes sets es, since the buffer's address is part of the request
  // and is written before the count is known.
  answer_read(driver, platform, "", 0);
  tcp_get(p, 1);
  platform.interrupts.clear();
  tcp_status(p, 1);
  tcp_close(p, 1);
  for (const RegisterBlock& b : sent())
    EXPECT_EQ(b.es, data_seg) << b;
  // bp, flags and ds are not written by any operation used here, so they keep the zeros that the
  // input block began with.
  for (const RegisterBlock& b : sent()) {
    EXPECT_EQ(b.bp, 0) << b;
    EXPECT_EQ(b.flags, 0) << b;
    EXPECT_EQ(b.ds, 0) << b;
  }
}

// --- tcp_put ---------------------------------------------------------------------

TEST(Put, CopiesIntoSendAreaAndWritesEsDiCxDxThenPolls) {
  testing::FakePlatform platform;
  testing::FakeDriver driver(platform);
  Program p{platform};
  set_timeout(p, 5);
  ASSERT_EQ(driver_detect(p, 0), 1);
  platform.interrupts.clear();
  tcp_put(p, 1, "RFB 003.003\n");
  // The fake driver notes the bytes handed to it by the write, so this checks the data that was
  // delivered, while the block comparison below checks only the registers.
  EXPECT_EQ(driver.writes, (std::vector<Bytes>{"RFB 003.003\n"}));
  // cx is the length of the text: 11 visible characters and the newline make 12.
  const RegisterBlock write{
      .ax = 0x1304, .bx = 1, .cx = 12, .dx = 91, .di = send_off, .es = data_seg};
  RegisterBlock poll = write;
  poll.ax = 0x0200;
  poll.dx = 0;
  EXPECT_EQ(blocks_sent(platform), (std::vector<RegisterBlock>{write, poll}));
  const auto area = platform.data_bytes(send_off, 12);
  EXPECT_EQ(Bytes(area.begin(), area.end()), "RFB 003.003\n");
}

TEST(Put, AnEmptyStringIsOneWriteWithCxZero) {
  testing::FakePlatform platform;
  testing::FakeDriver driver(platform);
  Program p{platform};
  ASSERT_EQ(driver_detect(p, 0), 1);
  tcp_put(p, 2, "");
  EXPECT_EQ(driver.count(0x1304), 1);
  EXPECT_EQ(driver.count(0x0200), 1);
  // Entry 0 is the detection, so the write is entry 1. Nothing to send is still a call, not a
  // shortcut that returns early.
  EXPECT_EQ(driver.calls[1].cx, 0);
}

TEST(Put, LongerDataGoesOutInWritesOfAtMost1500EachWithItsHousekeepingCall) {
  struct Case {
    std::size_t length;
    // The lengths sit on either side of the limit: an exact multiple such as 3000 must not be
    // followed by an empty write, and one byte more needs a write of its own.
    std::vector<std::uint16_t> pieces;
  } cases[] = {{1500, {1500}}, {1501, {1500, 1}}, {3000, {1500, 1500}}, {3001, {1500, 1500, 1}}};
  for (const Case& c : cases) {
    testing::FakePlatform platform;
    testing::FakeDriver driver(platform);
    Program p{platform};
    ASSERT_EQ(driver_detect(p, 0), 1);
    // With the detection removed, piece i is at entry 2i and its housekeeping call at 2i + 1.
    driver.calls.clear();
    Bytes data;
    // The i / 256 term keeps the pattern from repeating every 256 bytes. Byte 1500 is 10505 modulo
    // 256, which is 9, while byte 0 is 0, so sending the first piece twice would be noticed.
    for (std::size_t i = 0; i < c.length; ++i)
      data.push_back(static_cast<char>(i * 7 + i / 256));
    tcp_put(p, 1, data);
    EXPECT_EQ(driver.sent, data) << c.length;
    ASSERT_EQ(driver.calls.size(), 2 * c.pieces.size()) << c.length;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(driver.calls[2 * i].ax, 0x1304) << c.length << " piece " << i;
      EXPECT_EQ(driver.calls[2 * i].cx, c.pieces[i]) << c.length << " piece " << i;
      // Each piece is placed at the start of send_area, over the one before. A piece must
      // therefore have gone out before the next is copied in.
      EXPECT_EQ(driver.calls[2 * i].di, send_off) << c.length << " piece " << i;
      EXPECT_EQ(driver.calls[2 * i + 1].ax, 0x0200) << c.length << " piece " << i;
      EXPECT_EQ(driver.calls[2 * i + 1].dx, 0) << c.length << " piece " << i;
    }
  }
}

TEST_F(Scripted, PutRecordsEachWritesCodeThenTheHousekeepingCalls) {
  // The write's code 5 lasts only until its housekeeping call answers. After tcp_put, last_error
  // holds 6 and says nothing about the write itself.
  driver.then(RegisterBlock{.dx = 0x0005}).then(RegisterBlock{.dx = 0x0006});
  tcp_put(p, 1, "x");
  EXPECT_EQ(p.driver.last_error, 6);
}

// --- tcp_status ----------------------------------------------------------------------

TEST_F(Scripted, StatusWritesAxAndBxOnlyAndIsNotFollowedByHousekeeping) {
  p.driver.input_block.dx = 0x1234;  // whatever an earlier call left
  // One reply word carries two results: 0x0403 is state 4 in the high byte and code 3 in the low
  // byte. The 17 in ax plays no part in either.
  driver.then(RegisterBlock{.ax = 17, .dx = 0x0403});
  EXPECT_EQ(tcp_status(p, 5), 4) << "the high byte of the output dx";
  EXPECT_EQ(sent(), (std::vector<RegisterBlock>{{.ax = 0x1400, .bx = 5, .dx = 0x1234}}));
  EXPECT_EQ(p.driver.last_error, 3) << "its own call's code";
}

TEST_F(Scripted, StatusAfterAReadGoesOutWithDxZero) {
  answer_read(driver, platform, "a", 1);
  tcp_get(p, 1);
  driver.then(RegisterBlock{.dx = 0x0700});
  EXPECT_EQ(tcp_status(p, 1), 7);
  // The dx of 0 was left by the read's housekeeping call, as the status call does not write that
  // word. cx and es:di are leftovers too, from the read itself.
  EXPECT_EQ(sent().back(),
            (RegisterBlock{
                .ax = 0x1400, .bx = 1, .cx = 4096, .dx = 0, .di = receive_off, .es = data_seg}));
}

TEST_F(Scripted, StatusReturnsTheStateWhateverDlSays) {
  for (int state : {0, 1, 4, 7, 255}) {
    // The state is moved to the high byte above a fixed code of 6, so state 4 becomes 0x0406. 255
    // checks that the state comes back unsigned and not as -1.
    driver.then(RegisterBlock{.dx = static_cast<std::uint16_t>(state << 8 | 0x06)});
    EXPECT_EQ(tcp_status(p, 1), state);
    EXPECT_EQ(p.driver.last_error, 6);
  }
}

// --- A whole start-up and one main-loop pass, block by block ---------------------------

TEST(Sequence, StartUpCloseOpenStatusReadWriteGoOutExactly) {
  testing::FakePlatform platform;
  testing::FakeDriver driver(platform);
  Program p{platform};
  driver.handle = 0x0021;
  driver.serve("RFB 003.003\n");
  set_timeout(p, 5);
  ASSERT_EQ(driver_detect(p, 0x61), 1);
  // Handle 0 is closed before anything has been opened, and it costs the same two calls as any
  // other close.
  tcp_close(p, 0);
  const std::uint16_t handle = tcp_open(p, "10.0.0.1", 5900);
  EXPECT_EQ(handle, 0x0021);
  tcp_status(p, handle);
  EXPECT_EQ(tcp_get(p, handle), "RFB 003.003\n");
  // The served bytes were used up by the first read. This one returns nothing but still appears as
  // a read and a housekeeping call in the list below.
  EXPECT_EQ(tcp_get(p, handle), "");
  tcp_put(p, handle, "RFB 003.003\n");
  tcp_status(p, handle);

  using R = RegisterBlock;
  const std::uint16_t h = 0x21;
  // The input block is not cleared between calls, so the rows must be read in order. The port 5900
  // stays in cx until a read writes 4096, the last status still has the write's 12, and si keeps
  // the open's 0x0100 to the end.
  const std::vector<RegisterBlock> expected = {
      R{.ax = 0x00FF},                                                             // detect
      R{.ax = 0x1101, .bx = 0, .dx = 91},                                          // close 0
      R{.ax = 0x0200, .bx = 0, .dx = 0},                                           //   housekeeping
      R{.ax = 0x1000, .bx = 0, .cx = 5900, .dx = 91, .si = 0x0100, .di = 0x000A},  // open
      R{.ax = 0x0200, .bx = 0, .cx = 5900, .dx = 0, .si = 0x0100, .di = 0x000A},   //   housekeeping
      R{.ax = 0x1400, .bx = h, .cx = 5900, .dx = 0, .si = 0x0100, .di = 0x000A},   // status
      R{.ax = 0x1201,
        .bx = h,
        .cx = 4096,
        .dx = 91,
        .si = 0x0100,
        .di = receive_off,
        .es = data_seg},
      R{.ax = 0x0200,
        .bx = h,
        .cx = 4096,
        .dx = 0,
        .si = 0x0100,
        .di = receive_off,
        .es = data_seg},
      R{.ax = 0x1201,
        .bx = h,
        .cx = 4096,
        .dx = 91,
        .si = 0x0100,
        .di = receive_off,
        .es = data_seg},
      R{.ax = 0x0200,
        .bx = h,
        .cx = 4096,
        .dx = 0,
        .si = 0x0100,
        .di = receive_off,
        .es = data_seg},
      R{.ax = 0x1304, .bx = h, .cx = 12, .dx = 91, .si = 0x0100, .di = send_off, .es = data_seg},
      R{.ax = 0x0200, .bx = h, .cx = 12, .dx = 0, .si = 0x0100, .di = send_off, .es = data_seg},
      R{.ax = 0x1400, .bx = h, .cx = 12, .dx = 0, .si = 0x0100, .di = send_off, .es = data_seg},
  };
  EXPECT_EQ(blocks_sent(platform), expected);
  // The expected list holds 13 blocks, and each must have used the detected vector.
  EXPECT_EQ(vectors_used(platform), std::vector<int>(expected.size(), 0x61));
}

// --- No driver ever detected ------------------------------------------------------------

struct NoDriver : ::testing::Test {
  testing::FakePlatform platform;  // nothing behind any vector
  Program p{platform};
};

TEST_F(NoDriver, ConnectionOperationsMakeNoCallAndRecordErrBadcall) {
  set_timeout(p, 5);
  EXPECT_EQ(driver_detect(p, 0x61), 0);
  // The failed detection did raise one interrupt. It is removed so that the final check counts
  // only what the operations did.
  platform.interrupts.clear();

  // last_error is set to 0 again before each operation, so that each has to record the error
  // itself and cannot pass on the value left by the one before.
  p.driver.last_error = 0;
  tcp_close(p, 0);
  EXPECT_EQ(p.driver.last_error, driver_error::err_badcall);
  p.driver.last_error = 0;
  EXPECT_EQ(tcp_open(p, "10.0.0.1", 5900), 0);
  EXPECT_EQ(p.driver.last_error, driver_error::err_badcall);
  p.driver.last_error = 0;
  EXPECT_EQ(tcp_status(p, 1), 0);
  EXPECT_EQ(p.driver.last_error, driver_error::err_badcall);
  p.driver.last_error = 0;
  EXPECT_TRUE(tcp_get(p, 1).empty());
  EXPECT_EQ(p.driver.last_error, driver_error::err_badcall);
  p.driver.last_error = 0;
  // With a driver, 2000 bytes would be two pieces and four calls, so this also covers the loop
  // over pieces when no call can be made.
  tcp_put(p, 1, Bytes(2000, 'x'));
  EXPECT_EQ(p.driver.last_error, driver_error::err_badcall);
  p.driver.last_error = 0;
  driver_poll(p);
  EXPECT_EQ(p.driver.last_error, driver_error::err_badcall);

  EXPECT_TRUE(platform.interrupts.empty());
  EXPECT_EQ(p.driver.driver_vector, 0);
}

TEST_F(NoDriver, TheInputWordsAreStillWrittenSoALaterDriverSeesTheUsualLeftovers) {
  tcp_open(p, "10.0.0.1", 5900);
  // The block is left in the state of the housekeeping call, ax 0x0200 and dx 0, which shows that
  // both the open and the poll fill in their words before the missing driver stops them.
  EXPECT_EQ(
      p.driver.input_block,
      (RegisterBlock{.ax = 0x0200, .bx = 0, .cx = 5900, .dx = 0, .si = 0x0100, .di = 0x000A}));
  // A later detection succeeds; the status call goes out with dx 0.
  ScriptedDriver driver(platform);
  driver.then(RegisterBlock{});
  ASSERT_EQ(driver_detect(p, 0x61), 1);
  // The status call writes only ax and bx. The port and address it carries come from an open that
  // was never sent.
  tcp_status(p, 1);
  EXPECT_EQ(
      blocks_sent(platform).back(),
      (RegisterBlock{.ax = 0x1400, .bx = 1, .cx = 5900, .dx = 0, .si = 0x0100, .di = 0x000A}));
}

TEST_F(NoDriver, AFaultInOpenIsStillRaisedBeforeTheFirstKey) {
  // The host is taken apart before the presence of a driver matters, so a bad address ends the
  // program here too instead of being hidden by err_badcall.
  EXPECT_THROW(tcp_open(p, "nodots", 5900), ProgramEnd);
  EXPECT_EQ(platform.fault, "Illegal function call");
}

}  // namespace
}  // namespace kestrel
