// Small TCP peers on 127.0.0.1 for the driver's tests, driven by hand from the
// test's own thread: a listening socket on a port the host picks, and the
// blocking socket at the other end of a connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

namespace kestrel::resident::testing {

inline sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

inline sockaddr* generic(sockaddr_in* sa) {
  return reinterpret_cast<sockaddr*>(sa);
}

inline std::uint16_t port_of(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ::getsockname(fd, generic(&sa), &len);
  return ntohs(sa.sin_port);
}

// Waits up to ms for the socket to become readable.
inline bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

// One end of a connection, owned by the test.
class Peer {
 public:
  Peer() = default;
  explicit Peer(int fd) : fd_(fd) {}
  Peer(Peer&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Peer& operator=(Peer&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Peer() { close(); }

  // A blocking connection to 127.0.0.1:port.
  static Peer connect_to(std::uint16_t port) {
    Peer p(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa = loopback(port);
    if (::connect(p.fd_, generic(&sa), sizeof sa) != 0) p.close();
    return p;
  }

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_of(fd_); }
  std::uint16_t remote_port() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getpeername(fd_, generic(&sa), &len);
    return ntohs(sa.sin_port);
  }

  void send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // Up to n bytes, waiting at most ms for each piece.
  std::string receive(std::size_t n, int ms = 2000) {
    std::string got;
    char buf[4096];
    while (got.size() < n && readable(fd_, ms)) {
      const ssize_t k = ::recv(fd_, buf, std::min(sizeof buf, n - got.size()), 0);
      if (k <= 0) break;
      got.append(buf, static_cast<std::size_t>(k));
    }
    return got;
  }

  // Counts the bytes until the other end closes (or nothing comes for ms).
  std::size_t count_until_eof(int ms = 2000) {
    std::size_t total = 0;
    char buf[65536];
    while (readable(fd_, ms)) {
      const ssize_t k = ::recv(fd_, buf, sizeof buf, 0);
      if (k <= 0) break;
      total += static_cast<std::size_t>(k);
    }
    return total;
  }

  // True when the other end has closed (a read gives end of stream).
  bool sees_eof(int ms = 2000) {
    char byte;
    return readable(fd_, ms) && ::recv(fd_, &byte, 1, 0) == 0;
  }

  // Closes with a reset instead of a FIN.
  void reset() {
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close();
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A listening socket on 127.0.0.1 at a port the host picks.
class Listener {
 public:
  // receive_buffer > 0 shrinks the window that accepted connections offer.
  explicit Listener(int backlog = 8, int receive_buffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in sa = loopback(0);
    // A socket that cannot bind listens nowhere: port() is then 0.
    if (::bind(fd_, generic(&sa), sizeof sa) == 0) ::listen(fd_, backlog);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const { return port_of(fd_); }

  // The next connection, or an invalid peer when none comes within ms.
  Peer accept(int ms = 2000) {
    if (!readable(fd_, ms)) return Peer();
    return Peer(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  int fd_;
};

// A port on 127.0.0.1 that nothing listens on: bound once, then let go.
inline std::uint16_t unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = loopback(0);
  const std::uint16_t port = ::bind(fd, generic(&sa), sizeof sa) == 0 ? port_of(fd) : 0;
  ::close(fd);
  return port;
}

}  // namespace kestrel::resident::testing
