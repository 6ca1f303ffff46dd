// The resident driver's interface, pinned by value. The driver client and the
// emulated driver share one header, so a wrong value there would pass every
// test that goes through both; these literals come from the driver's
// documented interface instead.
#include "platform/tcp_driver.h"

#include <gtest/gtest.h>

namespace kestrel::tcp_driver {
namespace {

// Compares the constants of the shared header with literal numbers, without calling a driver:
// function codes first, then error codes and states, then the byte offsets inside the two records.
// The tests share no state and may run in any order. A constant changed in the header has to be
// changed here as well, and only if the driver's interface really has that value.
TEST(TcpDriverInterface, FunctionCodesInAx) {
  EXPECT_EQ(default_vector, 0x61);
  EXPECT_EQ(function::detect, 0x00FF);
  EXPECT_EQ(function::unload, 0x0100);
  EXPECT_EQ(function::housekeeping, 0x0200);
  // AH is the high byte of AX and AL the low one, so both opens have AH 0x10 and differ in AL, 0
  // against 1.
  EXPECT_EQ(function::active_open, 0x1000);
  EXPECT_EQ(function::passive_open, 0x1001);
  EXPECT_EQ(function::close, 0x1101);
  EXPECT_EQ(function::read, 0x1201);
  EXPECT_EQ(function::write, 0x1304);
  EXPECT_EQ(function::status, 0x1400);
}

TEST(TcpDriverInterface, ErrorCodesAndStates) {
  const int errors[] = {error::none,          error::err_badcall,   error::err_critical,
                        error::err_nohandles, error::err_badhandle, error::err_timeout,
                        error::err_badsession};
  // The array lists the codes in ascending order, so each must equal its index, 0 to 6.
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(errors[i], i);
  EXPECT_EQ(state::none, 0);
  EXPECT_EQ(state::listening, 1);
  EXPECT_EQ(state::opening, 2);
  // The states checked here skip numbers, so unlike the errors they cannot be tested by index.
  EXPECT_EQ(state::established, 4);
  EXPECT_EQ(state::closed_by_peer, 7);
  EXPECT_EQ(open_failure::none, 0);
  EXPECT_EQ(open_failure::refused, 1);
  EXPECT_EQ(open_failure::timed_out, 2);
  EXPECT_EQ(open_failure::unreachable, 3);
  EXPECT_EQ(open_failure::other, 4);
}

TEST(TcpDriverInterface, RecordLayouts) {
  EXPECT_EQ(config_record::version, 0);
  EXPECT_EQ(config_record::own_address, 4);
  EXPECT_EQ(config_record::netmask, 8);
  EXPECT_EQ(config_record::largest_transfer, 12);
  EXPECT_EQ(config_record::tick_rate, 16);
  EXPECT_EQ(config_record::handles, 20);
  EXPECT_EQ(config_record::vector, 22);
  EXPECT_EQ(config_record::flags, 23);
  EXPECT_EQ(config_record::handles_in_use, 26);
  EXPECT_EQ(config_record::status_record_size, 28);
  EXPECT_EQ(config_record::name, 32);
  EXPECT_EQ(status_record::handle, 0);
  EXPECT_EQ(status_record::state, 2);
  EXPECT_EQ(status_record::error, 3);
  EXPECT_EQ(status_record::local_port, 4);
  EXPECT_EQ(status_record::peer_address, 6);
  EXPECT_EQ(status_record::peer_port, 10);
  EXPECT_EQ(status_record::bytes_waiting, 12);
  EXPECT_EQ(status_record::local_address, 14);
  EXPECT_EQ(status_record::open_failure, 18);
  EXPECT_EQ(status_record::was_open, 19);
  EXPECT_EQ(status_record::bytes_unsent, 20);
  // This is the length of the whole record, not the offset of a field.
  EXPECT_EQ(status_record::size, 32);
}

}  // namespace
}  // namespace kestrel::tcp_driver
