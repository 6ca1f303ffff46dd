// How long an idle pass of the main loop may wait for input. While updates or
// keystrokes keep coming, a pass waits at most 10 ms, so that a request goes
// to the server a hundred times a second: a server that holds a change back
// until the next request (Xtightvnc waits 40 ms for one) then sends it at
// once. After a second or so of passes with nothing to do the bound grows to a
// quarter of a second, and an idle viewer sleeps. Either way the wait ends as
// soon as a key or a byte arrives, and only the time between passes changes:
// every byte sent and every call made stay as they were. The quiet time is
// counted in the bounds of the waits themselves, not read off a clock.
#pragma once

namespace kestrel {

class IdlePacing {
 public:
  static constexpr int busy_wait_ms = 10;
  static constexpr int quiet_wait_ms = 250;
  static constexpr int quiet_after_ms = 1000;

  // Bytes came, something was handled or a key was typed.
  void activity() { quiet_ms_ = 0; }
  // The bound of the next idle wait, counted towards the quiet time.
  int next_wait_ms() {
    const int wait = quiet_ms_ >= quiet_after_ms ? quiet_wait_ms : busy_wait_ms;
    if (quiet_ms_ < quiet_after_ms) quiet_ms_ += wait;
    return wait;
  }

 private:
  int quiet_ms_ = 0;
};

}  // namespace kestrel
