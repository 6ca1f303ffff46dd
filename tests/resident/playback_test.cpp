// A session file served through the driver: an active open plays it, each
// block reaching the program's reads once its time has come, the host's wait
// woken for it, what the program writes taken and dropped, and the end of the
// data (or a fault) told to the owner while the connection stays open.
#include "resident/playback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "driver_fixture.h"

namespace kestrel::resident::testing {
namespace {

using ByteVector = std::vector<std::uint8_t>;

void put_u32(ByteVector& v, std::uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8)
    v.push_back(static_cast<std::uint8_t>(x >> shift));
}

ByteVector fbs_file(const std::vector<std::pair<std::string, std::uint32_t>>& blocks) {
  const std::string header = "FBS 001.000\n";
  ByteVector v(header.begin(), header.end());
  for (const auto& [data, ms] : blocks) {
    put_u32(v, static_cast<std::uint32_t>(data.size()));
    v.insert(v.end(), data.begin(), data.end());
    while (v.size() % 4 != 0)
      v.push_back(0);
    put_u32(v, ms);
  }
  return v;
}

struct Playback : DriverTest {
  ByteVector file;
  std::unique_ptr<fbs::MemorySource> source;
  PlaybackProgress progress;

  void serve(ByteVector bytes) {
    file = std::move(bytes);
    source = std::make_unique<fbs::MemorySource>(file);
    driver.stand_in_for_active_opens([this](const Address& a, std::uint16_t port) {
      return std::make_unique<PlaybackLink>(*source, "s.fbs", progress, a, port);
    });
  }

  // Waits on the driver's poll set as the host does; the milliseconds it took.
  long long wait_ms(int limit_ms) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<pollfd> fds;
    driver.append_poll_fds(fds);
    if (!driver.has_news()) ::poll(fds.data(), fds.size(), limit_ms);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  }
};

TEST_F(Playback, EachBlockArrivesOnceItsTimeHasComeAndTheWaitWakesForIt) {
  serve(fbs_file({{"RFB 003.003\n", 0}, {"late", 200}}));
  // Port 1 has nothing behind it: only the file answers.
  const RegisterBlock opened = open(1);
  ASSERT_EQ(dl(opened), error::none);
  const std::uint16_t h = opened.bx;
  EXPECT_EQ(status(h).state, state::established);
  EXPECT_EQ(read(h), "RFB 003.003\n");
  EXPECT_EQ(read(h), "");
  EXPECT_FALSE(driver.has_news());
  const long long waited = wait_ms(2000);
  EXPECT_GE(waited, 150);
  EXPECT_LT(waited, 1500);
  EXPECT_TRUE(driver.has_news());
  EXPECT_EQ(status(h).waiting, 4);
  EXPECT_FALSE(progress.ended);
  EXPECT_EQ(read(h), "late");
  EXPECT_TRUE(progress.ended);
  EXPECT_EQ(progress.fault, fbs::Fault::none);
  // The end of the data is a quiet server, not a closed one.
  EXPECT_EQ(status(h).state, state::established);
  EXPECT_EQ(read(h), "");
  std::vector<pollfd> fds;
  driver.append_poll_fds(fds);
  EXPECT_TRUE(fds.empty());
}

TEST_F(Playback, BlocksAlreadyDueFillOneReadAndLongOnesSpanSeveral) {
  const std::string big(5000, 'x');
  serve(fbs_file({{"ab", 0}, {"cd", 0}, {big, 0}}));
  const std::uint16_t h = open(1).bx;
  const std::string first = read(h);
  ASSERT_EQ(first.size(), 4096u);
  EXPECT_EQ(first.substr(0, 4), "abcd");
  EXPECT_EQ(read(h).size(), 5000u + 4 - 4096);
  EXPECT_TRUE(progress.ended);
}

TEST_F(Playback, WhatTheProgramWritesIsTakenAndGoesNowhere) {
  serve(fbs_file({{"RFB 003.003\n", 0}}));
  const std::uint16_t h = open(1).bx;
  const RegisterBlock out = write(h, "RFB 003.003\n");
  EXPECT_EQ(dl(out), error::none);
  EXPECT_EQ(out.ax, 12);
  EXPECT_EQ(read(h), "RFB 003.003\n");
}

TEST_F(Playback, AFileCutInsideABlockPlaysUpToTheCutAndThenTellsWhy) {
  ByteVector bytes = fbs_file({{"good", 0}});
  put_u32(bytes, 1000);  // a block of 1000 bytes with 3 of them there
  bytes.insert(bytes.end(), {'b', 'a', 'd'});
  serve(bytes);
  const std::uint16_t h = open(1).bx;
  EXPECT_EQ(read(h), "good");
  EXPECT_TRUE(progress.ended);
  EXPECT_EQ(progress.fault, fbs::Fault::cut_short);
  EXPECT_EQ(progress.fault_line, "s.fbs is cut short inside the block at byte 24.");
  EXPECT_EQ(status(h).state, state::established);
}

TEST_F(Playback, AClosedHandleStopsThePlayback) {
  serve(fbs_file({{"one", 0}, {"two", 60000}}));
  const std::uint16_t h = open(1).bx;
  EXPECT_EQ(read(h), "one");
  close(h);
  std::vector<pollfd> fds;
  driver.append_poll_fds(fds);
  EXPECT_TRUE(fds.empty());
  EXPECT_EQ(status(h).state, state::none);
}

}  // namespace
}  // namespace kestrel::resident::testing
