// How long the program's short waits for the network last. While a session
// is busy the main loop waits at most 10 ms between passes, so that a
// request reaches the server a hundred times a second: a server that holds a
// change back until the next request (Xtightvnc holds one for 40 ms) then
// sends it at once. Most servers keep the request they have and send when
// something changes, on a clock of their own; to them each pass between two
// updates is a request, a wake-up and a system call or two for nothing, most
// of a busy desktop's CPU.
//
// Which kind the server is shows in when its bytes come. After a pass that
// wrote (a request), a server that answers requests sends within a
// millisecond or so; one that keeps its own time sends at any moment of the
// wait. While few of the latest such wakes came promptly, short waits last
// `stretched` instead. That is still less than the hold of a server that
// answers requests, so one misjudged answers the next requests promptly and
// the waits shrink back; long waits (a quiet session's) are never stretched
// and say nothing either way.
#pragma once

#include <chrono>
#include <cstdint>

namespace kestrel::host {

class WaitStretch {
 public:
  static constexpr int stretched_ms = 30;
  // A wake this soon after the wait began answers what the pass wrote.
  static constexpr std::chrono::milliseconds prompt{3};
  // The latest wakes judged, and how many of them came promptly when the
  // waits stretch (at most) and when they shrink back (at least).
  static constexpr int judged = 16;
  static constexpr int stretch_at_most = 6;
  static constexpr int shrink_at_least = 9;

  // The bound of a wait for the network that the program asked `asked`
  // milliseconds for.
  int bound(int asked) const { return stretching_ && asked < stretched_ms ? stretched_ms : asked; }
  // Bytes from the network ended a wait asked for `asked` ms, `slept` after
  // it began; `wrote`: the program wrote to the network since the last wait.
  void network_woke(int asked, bool wrote, std::chrono::steady_clock::duration slept);
  bool stretching() const { return stretching_; }

 private:
  std::uint16_t prompt_wakes_ = 0;  // one bit a wake, the latest in bit 0
  int wakes_ = 0;                   // how many bits hold a wake (up to judged)
  bool stretching_ = false;
};

}  // namespace kestrel::host
