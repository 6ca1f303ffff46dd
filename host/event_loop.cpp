#include "host/event_loop.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <span>
#include <vector>

#include "host/clock.h"

namespace kestrel::host {

void EventLoop::wait_for_input(int milliseconds, InputWait what) {
  keyboard_.wait_begins(what);
  driver_.wait_begins();
  // Bytes already at the keyboard make the poll below return at once, so
  // only what is decoded, what the terminal's buffer still holds and the
  // window need looking at first. The window is pumped after it is shown:
  // showing it may read its events off the X connection, where the poll
  // below would no longer see them; otherwise the poll tells when it has
  // something.
  // A picture due while the network may bring more of it waits for a first
  // look at the network that finds nothing: an update that comes in several
  // pieces is shown once, whole.
  bool look_first = what == InputWait::keyboard_or_network && screen_.present_due(coarse_now());
  if (!look_first) screen_.present_if_due(false, coarse_now());
  if (keyboard_.gather(input_.has_buffered(), screen_.window_pump_due())) return;
  // Where the network may end the wait, so may the pointer: a drag against
  // a server that sends nothing goes out move by move, not at the deadline.
  const bool pointer_ends = what == InputWait::keyboard_or_network;
  if (pointer_ends && (driver_.has_news() || mouse_.take_news())) return;
  // Whether the pass before this wait wrote (a request): what ends the wait
  // then may be the server's answer to it.
  const std::uint64_t writes = driver_.writes();
  const bool wrote = writes != writes_seen_;
  writes_seen_ = writes;
  const int bound =
      what == InputWait::keyboard_or_network ? stretch_.begin_wait(milliseconds) : milliseconds;
  const auto began = SteadyClock::now();
  const auto deadline = began + std::chrono::milliseconds(std::max(bound, 0));
  std::vector<pollfd> fds;
  for (;;) {
    const auto now = SteadyClock::now();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    int timeout = static_cast<int>(std::max<std::int64_t>(left, 0));
    if (auto due = keyboard_.deadline()) {
      // A lone ESC is decided on time, not at the end of a long wait.
      timeout =
          std::min(timeout, static_cast<int>(std::max<std::int64_t>(*due - steady_ms() + 1, 0)));
    }
    timeout = look_first ? 0 : screen_.limit_wait(timeout);
    look_first = false;

    fds.clear();
    // Keys the program holds are still read, as far as there is room for
    // them, so that an Alt+Esc behind them is seen.
    const bool keyboard_polled = !input_.at_end() && keyboard_.terminal_wanted();
    if (keyboard_polled) fds.push_back({input_.fd(), POLLIN, 0});
    if (const int window_fd = screen_.window_fd(); window_fd >= 0) {
      fds.push_back({window_fd, POLLIN, 0});
    }
    const std::size_t first_network = fds.size();
    if (what == InputWait::keyboard_or_network) driver_.append_poll_fds(fds);
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (what == InputWait::keyboard_or_network && ready >= 0) {
      driver_.wait_polled(std::span(fds).subspan(first_network));
    }
    bool typed = false;
    bool network = false;
    bool received = false;
    bool window_ready = false;
    if (ready > 0) {
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        if (keyboard_polled && i == 0) {
          typed = true;
        } else if (i >= first_network) {
          network = true;
          received = received || (fds[i].revents & POLLIN) != 0;
        } else {
          window_ready = true;
        }
      }
    }
    if (received) stretch_.network_woke(milliseconds, bound, wrote, SteadyClock::now() - began);
    keyboard_.wait_looked(keyboard_polled, typed);
    screen_.present_if_due(false, coarse_now(), received);
    if (keyboard_.gather(typed, window_ready || screen_.window_pump_due(), true)) return;
    if (pointer_ends && mouse_.take_news()) return;
    if (network || SteadyClock::now() >= deadline) return;
  }
}

void EventLoop::append_poll_fds(std::vector<pollfd>& fds) {
  if (keyboard_.takes_terminal_bytes()) fds.push_back({input_.fd(), POLLIN, 0});
  if (const int window_fd = screen_.window_fd(); window_fd >= 0) {
    fds.push_back({window_fd, POLLIN, 0});
  }
}

int EventLoop::ask_within_ms() {
  // A lone Esc is decided on time; a window without a descriptor is pumped.
  int timeout = -1;
  if (auto due = keyboard_.deadline()) {
    timeout = static_cast<int>(std::max<std::int64_t>(*due - steady_ms() + 1, 0));
  }
  const int window_bound = screen_.limit_wait(INT_MAX);
  if (window_bound != INT_MAX)
    timeout = timeout < 0 ? window_bound : std::min(timeout, window_bound);
  return timeout;
}

bool EventLoop::ends_wait() {
  keyboard_.gather(keyboard_.takes_terminal_bytes(), true, true);
  return keyboard_.holds_alt_escape();
}

}  // namespace kestrel::host
