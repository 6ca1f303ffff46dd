// One connection of the emulated driver over a non-blocking host TCP socket.
// Received bytes wait in the host's socket, and up to 64 KiB of them in the
// connection's read-ahead store (read_ahead.h), until a read takes them, so
// memory stays bounded whatever the peer sends; the socket's readiness and
// the store's bytes are what the host's input wait needs to see. Written
// bytes that the host's socket cannot take at once wait in a send queue of
// bounded size, so that no write ever waits for a peer that has stopped
// reading.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "resident/link.h"
#include "resident/read_ahead.h"
#include "resident/wait_break.h"

namespace kestrel::resident {

// The time-outs DX carries, in 18.2 Hz clock ticks, as host time.
Clock::duration ticks_to_duration(std::uint16_t ticks);

// The open_failure code for the host's reason (an errno value) that a connect failed.
std::uint8_t open_failure_of(int errno_value);

class Connection final : public Link {
 public:
  Connection() = default;
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects to address:port, waiting up to `wait` for the handshake. A zero
  // wait returns at once and leaves the open under way (state opening), to be
  // finished by later calls; so does a wait that `wait_break` ends. Returns
  // the error code; on failure the connection is in state none and keeps
  // that code as its reason.
  std::uint8_t open_active(const Address& address, std::uint16_t port, Clock::duration wait,
                           WaitBreak* wait_break = nullptr);
  // Listens on address:port (0: a port the host picks) for one peer.
  std::uint8_t open_passive(std::uint16_t port, const Address& address);

  // Moves the connection on without waiting: accepts a waiting peer,
  // finishes a connect that the host has completed, or hands queued bytes to
  // the host's socket as far as it takes them.
  void advance() override;

  // The state for DH. Once nothing waits to be read it looks for the peer's
  // close, so a close is only reported after the last byte has been taken.
  // The state, given the count of unread bytes that waiting() just gave (one
  // system call fewer on every status query).
  std::uint8_t state(std::uint16_t unread) override;
  // Error code for DL alongside state(): the reason when state() is none.
  std::uint8_t error() const override;
  // Why an active open failed (tcp_driver::open_failure::none while none has).
  std::uint8_t open_failure() const override { return open_failure_; }
  // Whether the connection has ever been open, whatever it is now.
  bool was_open() const override { return was_open_; }
  // Received bytes waiting, in the read-ahead store and the host's socket
  // together, at most 65535.
  std::uint16_t waiting() const override;
  // Whether the program has something to learn that the socket's readiness
  // no longer shows: bytes in the read-ahead store, or the peer's end, seen
  // by a read and not yet reported by state().
  bool has_news() const override {
    return !ahead_.empty() || (end_ != End::none && !end_reported_);
  }

  // Takes what has arrived, at most into.size() bytes, without waiting.
  // Sets `code` to err_badsession when nothing came because no more can come.
  std::size_t receive(std::span<std::uint8_t> into, std::uint8_t& code) override;
  // Takes all of data without waiting, behind whatever is queued: the host's
  // socket gets what it takes at once, the rest joins the send queue. The
  // caller makes sure it fits (send_room()). Returns err_critical once the
  // connection is broken (the bytes are dropped), else none.
  std::uint8_t send(std::span<const std::uint8_t> data) override;
  // Bytes written and still in the send queue.
  std::size_t unsent() const override { return unsent_.size() - unsent_begin_; }
  // Whether a write may be tried (established, or closed by the peer, whose
  // side may still be reading).
  bool can_send() const override;

  // The socket whose readiness should end the host's input wait, if any.
  void append_poll_fd(std::vector<pollfd>& fds) const override;
  // Once the host tells of its waits, a socket seen with nothing to read (by
  // the wait's poll, or a read that found nothing) is not asked again until
  // the next wait: the calls between two waits (a status and a read on every
  // pass, a read on every row of a rectangle) then cost no system call to
  // learn what the last one said. Bytes that arrive meanwhile are read after
  // the next wait, whose poll they end at once.
  void wait_begins() override {
    tracks_waits_ = true;
    quiet_ = false;
  }
  void wait_polled(std::span<const pollfd> fds) override;

  const Address& peer() const override { return peer_; }
  std::uint16_t peer_port() const override { return peer_port_; }
  const Address& local() const override { return local_; }
  std::uint16_t local_port() const override { return local_port_; }

 private:
  enum class Phase { listening, connecting, open, failed };
  // How the peer ended the stream, once the driver has seen it.
  enum class End { none, fin, reset };

  void fail(std::uint8_t code, std::uint8_t why = 0);
  void fail_open(int errno_value);
  void finish_connect();
  void learn_addresses();
  void end_stream(bool reset);
  // Hands the front of the send queue to the host's socket, without waiting.
  void flush();
  // One non-blocking send; the bytes the host took, 0 when it took none, and
  // on a broken connection the queue is dropped and send_failed_ set.
  std::size_t send_now(const std::uint8_t* data, std::size_t n);

  int fd_ = -1;
  ReadAhead ahead_;
  bool end_reported_ = false;  // state() has told of the peer's end
  bool tracks_waits_ = false;  // the host tells of its waits (wait_begins)
  bool quiet_ = false;         // nothing to read until the next wait
  Phase phase_ = Phase::failed;
  End end_ = End::none;
  bool send_failed_ = false;
  std::uint8_t error_ = 0;
  std::uint8_t open_failure_ = 0;
  bool was_open_ = false;
  Address peer_{};
  std::uint16_t peer_port_ = 0;
  Address local_{};
  std::uint16_t local_port_ = 0;
  // The send queue: unsent_[unsent_begin_..] in order.
  std::vector<std::uint8_t> unsent_;
  std::size_t unsent_begin_ = 0;
};

}  // namespace kestrel::resident
