#include "resident/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/tcp_driver.h"

namespace kestrel::resident {

namespace error = tcp_driver::error;
namespace state = tcp_driver::state;
namespace open_failure = tcp_driver::open_failure;

namespace {

bool would_block(int e) {
  return e == EAGAIN || e == EWOULDBLOCK;
}

enum class Waited { ready, timed_out, broken };

// Waits until the socket shows one of the events (or an error), the deadline
// passes, or the host's wait break ends the wait. On `ready` the caller's
// next call on the socket reports any error. A poll that cannot be made
// counts as the deadline passing, so no caller can spin.
Waited wait_ready(int fd, short events, Clock::time_point deadline, WaitBreak* wait_break) {
  std::vector<pollfd> fds;
  for (;;) {
    const auto left = deadline - Clock::now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    int timeout = static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
    fds.assign(1, pollfd{fd, events, 0});
    if (wait_break) {
      wait_break->append_poll_fds(fds);
      if (const int ask = wait_break->ask_within_ms(); ask >= 0) timeout = std::min(timeout, ask);
    }
    const int rc = ::poll(fds.data(), fds.size(), timeout);
    if (rc > 0 && fds[0].revents != 0) return Waited::ready;
    if (rc < 0 && errno != EINTR) return Waited::timed_out;
    if (wait_break && wait_break->ends_wait()) return Waited::broken;
    if (Clock::now() >= deadline) return Waited::timed_out;
  }
}

void set_no_delay(int fd) {
  // Key events are a few bytes each and should leave at once.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in make_sockaddr(const Address& address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  std::memcpy(&sa.sin_addr.s_addr, address.data(), 4);
  return sa;
}

void split_sockaddr(const sockaddr_in& sa, Address& address, std::uint16_t& port) {
  std::memcpy(address.data(), &sa.sin_addr.s_addr, 4);
  port = ntohs(sa.sin_port);
}

// The socket calls take the generic address type; the cast is the API's.
sockaddr* generic(sockaddr_in* sa) {
  return reinterpret_cast<sockaddr*>(sa);
}

}  // namespace

Clock::duration ticks_to_duration(std::uint16_t ticks) {
  // 18.2 ticks a second: one tick is 10,000,000 / 182 microseconds.
  return std::chrono::microseconds(static_cast<long long>(ticks) * 10'000'000LL / 182);
}

std::uint8_t open_failure_of(int errno_value) {
  switch (errno_value) {
    case ECONNREFUSED:
      return open_failure::refused;
    case ETIMEDOUT:
      return open_failure::timed_out;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
      return open_failure::unreachable;
    default:
      return open_failure::other;
  }
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

void Connection::fail(std::uint8_t code, std::uint8_t why) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  phase_ = Phase::failed;
  error_ = code;
  open_failure_ = why;
}

void Connection::fail_open(int errno_value) {
  const std::uint8_t why = open_failure_of(errno_value);
  fail(why == open_failure::timed_out ? error::err_timeout : error::err_critical, why);
}

void Connection::learn_addresses() {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd_, generic(&sa), &len) == 0) split_sockaddr(sa, local_, local_port_);
  len = sizeof sa;
  if (::getpeername(fd_, generic(&sa), &len) == 0) split_sockaddr(sa, peer_, peer_port_);
}

std::uint8_t Connection::open_active(const Address& address, std::uint16_t port,
                                     Clock::duration wait, WaitBreak* wait_break) {
  peer_ = address;
  peer_port_ = port;
  // The host would quietly take 0.0.0.0 for itself; no DOS stack would.
  if (address == Address{}) {
    fail(error::err_critical, open_failure::unreachable);
    return error_;
  }
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    fail(error::err_critical, open_failure::other);
    return error_;
  }
  set_no_delay(fd_);
  sockaddr_in sa = make_sockaddr(address, port);
  if (::connect(fd_, generic(&sa), sizeof sa) == 0) {
    phase_ = Phase::open;
    was_open_ = true;
    learn_addresses();
    return error::none;
  }
  if (errno != EINPROGRESS && errno != EINTR) {
    fail_open(errno);
    return error_;
  }
  phase_ = Phase::connecting;
  if (wait <= Clock::duration::zero()) return error::none;
  switch (wait_ready(fd_, POLLOUT, Clock::now() + wait, wait_break)) {
    case Waited::ready:
      break;
    case Waited::broken:
      return error::none;  // still under way, as after an open with no wait
    case Waited::timed_out:
      fail(error::err_timeout, open_failure::timed_out);
      return error_;
  }
  finish_connect();
  return phase_ == Phase::failed ? error_ : error::none;
}

std::uint8_t Connection::open_passive(std::uint16_t port, const Address& address) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    fail(error::err_critical);
    return error_;
  }
  // A port listened on and closed again can be listened on at once.
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa = make_sockaddr(address, port);
  if (::bind(fd_, generic(&sa), sizeof sa) != 0 || ::listen(fd_, 1) != 0) {
    fail(error::err_critical);
    return error_;
  }
  phase_ = Phase::listening;
  learn_addresses();
  return error::none;
}

void Connection::finish_connect() {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err == ECONNRESET || err == EPIPE || err == ECONNABORTED) {
    // The peer accepted and reset before this look: the connection was open,
    // and has ended; no open failed.
    was_open_ = true;
    fail(error::err_critical, open_failure::none);
    return;
  }
  if (err != 0) {
    fail_open(err);
    return;
  }
  phase_ = Phase::open;
  was_open_ = true;
  learn_addresses();
}

void Connection::advance() {
  if (phase_ == Phase::listening) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int peer = ::accept4(fd_, generic(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer < 0) return;  // nobody yet, or a peer that gave up: keep listening
    // One peer per handle: the listening socket has done its work.
    ::close(fd_);
    fd_ = peer;
    phase_ = Phase::open;
    was_open_ = true;
    set_no_delay(fd_);
    learn_addresses();
  } else if (phase_ == Phase::connecting) {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) > 0) finish_connect();
  } else if (phase_ == Phase::open) {
    flush();
  }
}

void Connection::end_stream(bool reset) {
  // A stream our own write found broken ends as a reset, whatever recv says.
  if (reset || send_failed_) {
    end_ = End::reset;
    error_ = error::err_critical;
  } else {
    end_ = End::fin;
  }
}

std::uint16_t Connection::waiting() const {
  if (phase_ != Phase::open || fd_ < 0) return 0;
  int n = 0;
  if (!quiet_ && (::ioctl(fd_, FIONREAD, &n) != 0 || n < 0)) n = 0;
  return static_cast<std::uint16_t>(
      std::min<std::size_t>(ahead_.size() + static_cast<std::size_t>(n), 0xFFFF));
}

std::uint8_t Connection::state(std::uint16_t unread) {
  switch (phase_) {
    case Phase::listening:
      return state::listening;
    case Phase::connecting:
      return state::opening;
    case Phase::failed:
      return state::none;
    case Phase::open:
      break;
  }
  // Unread bytes come first: the peer's last message must reach the program
  // before the connection is reported gone.
  if (unread > 0) return state::established;
  // A socket seen quiet has shown no end either: a peer's close or reset
  // makes it readable.
  if (end_ == End::none && !quiet_) {
    char byte = 0;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return state::established;
    if (n == 0) end_stream(false);
    if (n < 0 && !would_block(errno) && errno != EINTR) end_stream(true);
  }
  end_reported_ = end_ != End::none;
  switch (end_) {
    case End::none:
      return state::established;
    case End::fin:
      return state::closed_by_peer;
    case End::reset:
      break;
  }
  return state::none;
}

std::uint8_t Connection::error() const {
  if (phase_ == Phase::failed || end_ == End::reset) return error_;
  return error::none;
}

std::size_t Connection::receive(std::span<std::uint8_t> into, std::uint8_t& code) {
  code = error::none;
  if (phase_ == Phase::listening || phase_ == Phase::connecting) return 0;
  // Bytes read ahead before the peer's end was seen still reach the program.
  if (phase_ == Phase::failed || (end_ != End::none && ahead_.empty())) {
    code = error::err_badsession;
    return 0;
  }
  std::size_t total = ahead_.take(into);
  while (total < into.size() && end_ == End::none && !quiet_) {
    const std::span<std::uint8_t> room = ahead_.space();
    const ssize_t n = ::recv(fd_, room.data(), room.size(), MSG_DONTWAIT);
    if (n > 0) {
      ahead_.filled(static_cast<std::size_t>(n));
      total += ahead_.take(into.subspan(total));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && would_block(errno)) {
      quiet_ = tracks_waits_;
      break;
    }
    end_stream(n < 0);
    break;
  }
  if (total == 0 && end_ != End::none) code = error::err_badsession;
  return total;
}

bool Connection::can_send() const {
  return phase_ == Phase::open && end_ != End::reset;
}

std::size_t Connection::send_now(const std::uint8_t* data, std::size_t n) {
  for (;;) {
    // MSG_NOSIGNAL: a peer that has gone must not raise SIGPIPE in the host.
    const ssize_t sent = ::send(fd_, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EINTR) continue;
    if (would_block(errno)) return 0;
    send_failed_ = true;
    unsent_.clear();
    unsent_begin_ = 0;
    return 0;
  }
}

void Connection::flush() {
  while (unsent() > 0 && !send_failed_) {
    const std::size_t n = send_now(unsent_.data() + unsent_begin_, unsent());
    if (n == 0) break;
    unsent_begin_ += n;
  }
  if (unsent() == 0) {
    unsent_.clear();
    unsent_begin_ = 0;
  }
}

std::uint8_t Connection::send(std::span<const std::uint8_t> data) {
  flush();
  std::size_t taken = 0;
  // Bytes go straight to the socket only when nothing waits before them.
  while (unsent() == 0 && taken < data.size() && !send_failed_) {
    const std::size_t n = send_now(data.data() + taken, data.size() - taken);
    if (n == 0) break;
    taken += n;
  }
  if (send_failed_) return error::err_critical;
  if (taken < data.size()) {
    if (unsent_begin_ > 0) {
      unsent_.erase(unsent_.begin(), unsent_.begin() + static_cast<std::ptrdiff_t>(unsent_begin_));
      unsent_begin_ = 0;
    }
    unsent_.insert(unsent_.end(), data.begin() + static_cast<std::ptrdiff_t>(taken), data.end());
  }
  return error::none;
}

void Connection::wait_polled(std::span<const pollfd> fds) {
  if (!tracks_waits_ || phase_ != Phase::open) return;
  for (const pollfd& p : fds) {
    // Any event at all (bytes, the peer's end, an error) is news to look at.
    if (p.fd == fd_ && (p.events & POLLIN) != 0) quiet_ = p.revents == 0;
  }
}

void Connection::append_poll_fd(std::vector<pollfd>& fds) const {
  switch (phase_) {
    case Phase::listening:
      fds.push_back({fd_, POLLIN, 0});
      break;
    case Phase::connecting:
      fds.push_back({fd_, POLLOUT, 0});
      break;
    case Phase::open: {
      // Once the peer's end has been seen the socket stays readable for ever;
      // it would keep the host from ever waiting. Room in the socket matters
      // only while bytes wait in the send queue.
      short events = 0;
      if (end_ == End::none) events |= POLLIN;
      if (unsent() > 0) events |= POLLOUT;
      if (events != 0) fds.push_back({fd_, events, 0});
      break;
    }
    case Phase::failed:
      break;
  }
}

}  // namespace kestrel::resident
