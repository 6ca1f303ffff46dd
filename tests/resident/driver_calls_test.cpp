// The driver's answers that need no peer: detection and its configuration
// record, unknown functions, unknown handles, running out of handles, unload.
#include <gtest/gtest.h>

#include "tests/resident/driver_fixture.h"
#include "tests/resident/loopback.h"

namespace kestrel::resident::testing {
namespace {

using ResidentDriverCalls = DriverTest;

TEST_F(ResidentDriverCalls, DetectAnswersWithTheConfigurationRecord) {
  // Each register gets a value of its own, so one that the driver overwrote or filled from another
  // shows up in the whole-block comparison below.
  const RegisterBlock in{.ax = function::detect,
                         .bx = 0x1111,
                         .cx = 0x2222,
                         .dx = 0x3300,
                         .bp = 0x4444,
                         .si = 0x5555,
                         .di = 0x6666,
                         .flags = 0x0202,
                         .ds = 0x7777,
                         .es = 0x8888};
  const RegisterBlock out = call(in);
  EXPECT_EQ(out.ax, 0);
  EXPECT_EQ(out.es, ResidentDriver::segment);
  EXPECT_EQ(out.di, config_offset);
  EXPECT_EQ(out.dx, 0x3300) << "DL 0, DH as it went in";
  // AX, DX, ES and DI carry the answer. Copying those four into the request leaves the comparison
  // to prove that BX, CX, BP, SI, the flags and DS came back as they went in.
  RegisterBlock untouched = in;
  untouched.ax = out.ax;
  untouched.dx = out.dx;
  untouched.es = out.es;
  untouched.di = out.di;
  EXPECT_EQ(out, untouched);

  // The record is read low byte first, so 0x00010000 at +0 means a word of 0 followed by a word of
  // 1 at +2.
  const std::uint16_t at = out.di;
  EXPECT_EQ(driver_long(at + 0), 0x00010000u);  // version 1.0
  EXPECT_EQ(driver_address(at + 4), "127.0.0.1");
  EXPECT_EQ(driver_address(at + 8), "255.0.0.0");
  EXPECT_EQ(driver_long(at + 12), 0xFFFFu);
  EXPECT_EQ(driver_long(at + 16), 1820u);
  EXPECT_EQ(driver_word(at + 20), max_handles);
  EXPECT_EQ(driver_byte(at + 22), 0x61);
  EXPECT_EQ(driver_byte(at + 23), 0x01);
  EXPECT_EQ(driver_word(at + 26), 0) << "no handle in use yet";
  EXPECT_EQ(driver_word(at + 28), status_record_size);

  // The name from +32, ended by 0xFF within 256 bytes, as a client reads it.
  std::string name;
  // The index outlives the loop because the assertion after it tells a terminator that was found
  // (i below 256) from a scan that ran to its limit.
  std::uint16_t i = 0;
  for (; i < 256 && driver_byte(static_cast<std::uint16_t>(at + 32 + i)) != 0xFF; ++i) {
    name.push_back(static_cast<char>(driver_byte(static_cast<std::uint16_t>(at + 32 + i))));
  }
  ASSERT_LT(i, 256) << "no 0xFF ends the name";
  EXPECT_EQ(name, "KESTREL resident TCP/IP driver (host sockets)");
}

TEST_F(ResidentDriverCalls, DetectCountsTheHandlesInUse) {
  // Passive opens count as handles in use although no peer has connected to them.
  listen(0);
  listen(0);
  const RegisterBlock out = call({.ax = function::detect});
  EXPECT_EQ(driver_word(static_cast<std::uint16_t>(out.di + 26)), 2);
}

TEST_F(ResidentDriverCalls, UnknownFunctionsAnswerBadcallAndLeaveEveryOtherRegister) {
  for (const std::uint16_t ax :
       {0x0000, 0x00FE, 0x0101, 0x1002, 0x1100, 0x1200, 0x1301, 0x1401, 0x1500, 0xFFFF}) {
    const RegisterBlock in{.ax = ax,
                           .bx = 1,
                           .cx = 2,
                           .dx = 0xAB00,
                           .bp = 4,
                           .si = 5,
                           .di = 6,
                           .flags = 7,
                           .ds = 8,
                           .es = 9};
    RegisterBlock expected = in;
    // The OR works because DL goes in as 0: the error code fills the low byte and 0xAB must
    // survive in DH. AX must also come back as issued, where detection sets it to 0.
    expected.dx = 0xAB00 | error::err_badcall;
    EXPECT_EQ(call(in), expected) << "ax=0x" << std::hex << ax;
  }
}

TEST_F(ResidentDriverCalls, CallsOnHandlesItDoesNotKnowAnswerBadhandle) {
  // Handle 3 was given out and closed again; the rest were never valid.
  for (int i = 0; i < 3; ++i)
    listen(0);
  // A fresh driver numbers handles from 1, so the three opens gave 1, 2 and 3, and this leaves 1
  // and 2 in use.
  ASSERT_EQ(dl(close(3)), error::none);

  for (const std::uint16_t handle : {0, 3, 17, 0xFFFF}) {
    SCOPED_TRACE(::testing::Message() << "handle " << handle);
    EXPECT_EQ(dl(close(handle)), error::err_badhandle);
    RegisterBlock r;
    // The fixture returns as many bytes as AX says, so an empty string means AX was 0. The error
    // itself is in DL, hence the register copy in r.
    EXPECT_EQ(read(handle, receive_offset, 4096, &r), "");
    EXPECT_EQ(dl(r), error::err_badhandle);
    EXPECT_EQ(dl(write(handle, "x")), error::err_badhandle);
    const Status s = status(handle);
    EXPECT_EQ(s.state, state::none);
    EXPECT_EQ(s.error, error::err_badhandle);
    EXPECT_EQ(s.waiting, 0);
  }
  EXPECT_EQ(status(2).error, error::none) << "the others are untouched";
}

TEST_F(ResidentDriverCalls, RunsOutOfHandlesAndGivesTheLowestFreeOneBack) {
  for (std::uint16_t h = 1; h <= max_handles; ++h) {
    const RegisterBlock out = listen(0);
    // Handles must come out as 1, 2, 3 and so on without gaps. This asserts rather than expects,
    // since the steps below rely on a full table with 5 and 9 in it.
    ASSERT_EQ(out.bx, h);
    ASSERT_EQ(dl(out), error::none);
  }
  // An active open meets the same limit that the passive opens used up. BX 0 goes with the failure
  // and cannot be mistaken for a handle, as numbering starts at 1.
  const RegisterBlock full = open(unused_port());
  EXPECT_EQ(full.bx, 0);
  EXPECT_EQ(dl(full), error::err_nohandles);

  close(5);
  close(9);
  EXPECT_EQ(listen(0).bx, 5);
  EXPECT_EQ(listen(0).bx, 9);
}

TEST_F(ResidentDriverCalls, UnloadClosesEveryConnectionAndLeavesTheVectorSilent) {
  Listener server;
  ASSERT_EQ(open(server.port()).bx, 1);
  Peer peer = server.accept();
  ASSERT_TRUE(peer.valid());
  // With a listening handle beside the connected one, unload has both kinds to close, and the
  // empty poll set below covers both.
  listen(0);

  EXPECT_EQ(dl(call({.ax = function::unload})), error::none);
  EXPECT_TRUE(peer.sees_eof());
  std::vector<pollfd> fds;
  driver.append_poll_fds(fds);
  EXPECT_TRUE(fds.empty());

  // Nothing answers any more: a detection finds its registers unchanged.
  const RegisterBlock detect{.ax = function::detect, .dx = 0x1234};
  // An answered detection would have set AX to 0 and DI to the record. Equality also needs the
  // driver to copy the request to the output block, because the fixture passes in a fresh one.
  EXPECT_EQ(call(detect), detect);
}

}  // namespace
}  // namespace kestrel::resident::testing

namespace kestrel::resident::testing {
namespace {

TEST_F(ResidentDriverCalls, TheConfigurationRecordSaysWhetherPassiveOpensStayOnLoopback) {
  // Each use issues a new detection before reading the byte at +23, so the value reflects the
  // listen address in force at that moment.
  const auto flags = [this] {
    return driver_byte(static_cast<std::uint16_t>(call({.ax = function::detect}).di + 23));
  };
  EXPECT_EQ(flags(), 0x01) << "loopback until the host says otherwise";
  driver.set_listen_address(Address{0, 0, 0, 0});
  EXPECT_EQ(flags(), 0x00) << "every IPv4 address";
  driver.set_listen_address(Address{127, 0, 0, 1});
  EXPECT_EQ(flags(), 0x01);
  // After the address has been changed twice, a passive open must still succeed and reach the
  // listening state.
  const RegisterBlock out = listen(0);
  EXPECT_EQ(dl(out), error::none);
  EXPECT_EQ(status(out.bx).state, state::listening);
}

}  // namespace
}  // namespace kestrel::resident::testing
