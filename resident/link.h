// What stands behind one handle of the emulated TCP/IP driver: a host socket
// (connection.h), or a session file played back as if a server sent it
// (playback.h). The driver answers its calls from this alone.
#pragma once

#include <poll.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrel::resident {

using Clock = std::chrono::steady_clock;
using Address = std::array<std::uint8_t, 4>;  // IPv4, dotted order

// The most bytes a connection's send queue holds: any one write (at most
// 65535 bytes) fits into an empty queue.
inline constexpr std::size_t send_queue_limit = 65536;

class Link {
 public:
  virtual ~Link() = default;

  // Moves the link on without waiting.
  virtual void advance() = 0;
  // The state for DH, given the count of unread bytes that waiting() just gave.
  virtual std::uint8_t state(std::uint16_t unread) = 0;
  // Error code for DL alongside state(): the reason when state() is none.
  virtual std::uint8_t error() const = 0;
  // Why an active open failed (tcp_driver::open_failure::none while none has).
  virtual std::uint8_t open_failure() const = 0;
  // Whether the link has ever been open, whatever it is now.
  virtual bool was_open() const = 0;
  // Received bytes waiting, at most 65535.
  virtual std::uint16_t waiting() const = 0;
  // Whether the program has something to learn that no descriptor's
  // readiness shows: the host's input wait then ends at once.
  virtual bool has_news() const = 0;

  // Takes what has arrived, at most into.size() bytes, without waiting.
  // Sets `code` to err_badsession when nothing came because no more can come.
  virtual std::size_t receive(std::span<std::uint8_t> into, std::uint8_t& code) = 0;
  // Takes all of data without waiting (the caller makes sure it fits,
  // send_room()). Returns err_critical once the link is broken, else none.
  virtual std::uint8_t send(std::span<const std::uint8_t> data) = 0;
  // Bytes written and not yet handed on.
  virtual std::size_t unsent() const = 0;
  std::size_t send_room() const { return send_queue_limit - unsent(); }
  // Whether a write may be tried.
  virtual bool can_send() const = 0;

  // The descriptor whose readiness should end the host's input wait, if any.
  virtual void append_poll_fd(std::vector<pollfd>& fds) const = 0;
  // The host's input wait begins, and each poll it made showed fds (the
  // descriptors append_poll_fd gave among them). A link may learn from them
  // that nothing has arrived; none has to.
  virtual void wait_begins() {}
  virtual void wait_polled(std::span<const pollfd> fds) { (void)fds; }

  virtual const Address& peer() const = 0;
  virtual std::uint16_t peer_port() const = 0;
  virtual const Address& local() const = 0;
  virtual std::uint16_t local_port() const = 0;
};

}  // namespace kestrel::resident
