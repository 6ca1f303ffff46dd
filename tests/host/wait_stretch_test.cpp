// When the program's short waits for the network stretch: only while most of
// the latest wakes after a pass that wrote came late (a server sending on a
// clock of its own), and back as soon as most come promptly again.
#include "host/wait_stretch.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrel::host {
namespace {

using namespace std::chrono_literals;

// Wakes `count` times after a pass that wrote, each `slept` into a 10 ms wait.
void wakes(WaitStretch& s, int count, std::chrono::steady_clock::duration slept) {
  for (int i = 0; i < count; ++i)
    s.network_woke(10, true, slept);
}

TEST(WaitStretch, AServerOnItsOwnClockStretchesShortWaitsOnly) {
  WaitStretch s;
  EXPECT_EQ(s.bound(10), 10);
  // Wakes spread over the wait, as a server that sends when it likes: most
  // of them come late.
  for (int i = 0; i < WaitStretch::judged - 1; ++i)
    s.network_woke(10, true, std::chrono::milliseconds(i % 10));
  EXPECT_EQ(s.bound(10), 10) << "judged only once enough wakes are in";
  s.network_woke(10, true, 7ms);
  EXPECT_EQ(s.bound(10), WaitStretch::stretched_ms);
  EXPECT_EQ(s.bound(0), WaitStretch::stretched_ms);
  EXPECT_EQ(s.bound(250), 250) << "a quiet session's wait stays as asked";
}

TEST(WaitStretch, AServerThatAnswersRequestsKeepsOrWinsBackTheShortWaits) {
  WaitStretch answers;
  wakes(answers, 100, 500us);
  EXPECT_FALSE(answers.stretching());

  WaitStretch misjudged;
  wakes(misjudged, WaitStretch::judged, 20ms);
  ASSERT_TRUE(misjudged.stretching());
  // Prompt answers to the stretched waits' requests: a few late ones among
  // them keep nothing stretched for long.
  int wakes_to_shrink = 0;
  while (misjudged.stretching() && wakes_to_shrink < 100) {
    misjudged.network_woke(10, true, wakes_to_shrink % 4 == 0 ? 25ms : 1ms);
    ++wakes_to_shrink;
  }
  EXPECT_FALSE(misjudged.stretching());
  EXPECT_LE(wakes_to_shrink, 12);
}

TEST(WaitStretch, WakesThatAnswerNothingOrEndLongWaitsAreNotJudged) {
  struct Case {
    const char* what;
    int asked;
    bool wrote;
  };
  for (const Case& c :
       {Case{"no write before the wait", 10, false}, Case{"a quiet session's wait", 250, true},
        Case{"a wait as long as a stretched one", WaitStretch::stretched_ms, true}}) {
    SCOPED_TRACE(c.what);
    WaitStretch s;
    for (int i = 0; i < 3 * WaitStretch::judged; ++i)
      s.network_woke(c.asked, c.wrote, 20ms);
    EXPECT_FALSE(s.stretching());
  }
}

}  // namespace
}  // namespace kestrel::host
