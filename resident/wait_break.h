// What may end one of the driver's waits before its time. On a PC a resident
// driver that waits (a connect the network does not answer) still lets the
// keyboard through, as DOS lets Ctrl+Break end a wait; here the host says
// which descriptors to wake for and whether what woke it ends the wait.
#pragma once

#include <poll.h>

#include <vector>

namespace kestrel::resident {

class WaitBreak {
 public:
  virtual ~WaitBreak() = default;
  // Appends the descriptors whose readiness should wake the wait to ask.
  virtual void append_poll_fds(std::vector<pollfd>& fds) = 0;
  // The longest the wait may sleep before it asks again, in milliseconds
  // (something the host decides on time); -1 for no bound.
  virtual int ask_within_ms() = 0;
  // Asked on every wake: whether the wait ends now.
  virtual bool ends_wait() = 0;
};

}  // namespace kestrel::resident
