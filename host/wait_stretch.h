// How long the program's short waits for the network last. While a session
// is busy the main loop waits at most 10 ms between passes, so that a
// request reaches the server a hundred times a second: a server that holds a
// change back until the next request (Xtightvnc holds one for 40 ms) then
// sends it at once. Other servers hold a change for a time of their own
// (x11vnc) or send it when they have it, whatever the requests; to them each
// pass between two updates is a request, two wake-ups and a system call or
// two for nothing, most of a busy desktop's CPU.
//
// Which kind the server is shows in when its bytes come while the waits are
// as asked. After a pass that wrote (a request), a server that answers
// requests sends within a millisecond or so; one that keeps its own time
// sends at any moment of the wait. When too few of the latest such wakes came
// promptly, the next short waits last `stretched_ms` instead; then the waits
// are as asked again and judged afresh, so that a server misjudged (on a
// machine too busy to answer promptly) is not held to it; meanwhile it sends
// a held change when its own hold ends, as to a viewer that asks once an
// update. Stretched waits say
// nothing: a server holding changes for a time of its own answers requests
// promptly once they come less often than that time. Long waits (a quiet
// session's) are never stretched and say nothing either way.
#pragma once

#include <chrono>
#include <cstdint>

namespace kestrel::host {

class WaitStretch {
 public:
  static constexpr int stretched_ms = 50;
  // How many short waits a judgement to stretch holds for.
  static constexpr int stretched_waits = 1000;
  // A wake this soon after the wait began answers what the pass wrote.
  static constexpr std::chrono::milliseconds prompt{3};
  // The latest wakes judged, and how many of them came promptly at most
  // when the waits stretch.
  static constexpr int judged = 16;
  static constexpr int stretch_at_most = 9;

  // A wait for the network begins that the program asked `asked`
  // milliseconds for: its bound.
  int begin_wait(int asked);
  // Bytes from the network ended a wait asked for `asked` ms and bounded by
  // `bound`, `slept` after it began; `wrote`: the program wrote to the
  // network since the last wait.
  void network_woke(int asked, int bound, bool wrote, std::chrono::steady_clock::duration slept);
  bool stretching() const { return stretched_left_ > 0; }

 private:
  std::uint16_t prompt_wakes_ = 0;  // one bit a wake, the latest in bit 0
  int wakes_ = 0;                   // how many bits hold a wake (up to judged)
  int stretched_left_ = 0;          // short waits still to stretch
};

}  // namespace kestrel::host
