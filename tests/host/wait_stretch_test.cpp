// When the program's short waits for the network stretch: once too few of
// the latest wakes after a pass that wrote came promptly, for a spell of
// waits, after which they are as asked and judged afresh.
#include "host/wait_stretch.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrel::host {
namespace {

using namespace std::chrono_literals;

// One 10 ms wait after a pass that wrote, which bytes end `slept` into it.
void wake(WaitStretch& s, std::chrono::steady_clock::duration slept) {
  const int bound = s.begin_wait(10);
  s.network_woke(10, bound, true, slept);
}

TEST(WaitStretch, AServerOnItsOwnClockStretchesShortWaitsForASpell) {
  WaitStretch s;
  // Wakes spread over the wait, as from a server that sends when it likes.
  for (int i = 0; i < WaitStretch::judged - 1; ++i)
    wake(s, std::chrono::milliseconds(i % 10));
  EXPECT_FALSE(s.stretching()) << "judged only once enough wakes are in";
  wake(s, 7ms);
  ASSERT_TRUE(s.stretching());
  EXPECT_EQ(s.begin_wait(250), 250) << "a quiet session's wait stays as asked";
  // Prompt answers to stretched waits change nothing: a server that holds
  // changes for a time of its own answers requests that come less often.
  for (int i = 0; i < WaitStretch::stretched_waits - 1; ++i) {
    ASSERT_EQ(s.begin_wait(10), WaitStretch::stretched_ms) << "wait " << i;
    s.network_woke(10, WaitStretch::stretched_ms, true, 500us);
  }
  EXPECT_EQ(s.begin_wait(10), WaitStretch::stretched_ms);
  EXPECT_EQ(s.begin_wait(10), 10) << "the spell is over";
  // Judged afresh: a server that now answers promptly keeps the waits short.
  for (int i = 0; i < 3 * WaitStretch::judged; ++i)
    wake(s, 1ms);
  EXPECT_FALSE(s.stretching());
}

TEST(WaitStretch, AServerThatAnswersRequestsKeepsItsShortWaits) {
  WaitStretch s;
  // Prompt answers with a late one now and then (a change sent on a timer).
  for (int i = 0; i < 200; ++i)
    wake(s, i % 3 == 0 ? 12ms : 700us);
  EXPECT_FALSE(s.stretching());
  EXPECT_EQ(s.begin_wait(10), 10);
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
      s.network_woke(c.asked, s.begin_wait(c.asked), c.wrote, 20ms);
    EXPECT_FALSE(s.stretching());
  }
}

}  // namespace
}  // namespace kestrel::host
