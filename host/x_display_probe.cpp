/*
 * Takes a DISPLAY value apart and tests whether an X server replies there. parse_x_display works
 * on the text alone; probe_x_display fixes one deadline and hands it to the local or the TCP
 * probe, so that connecting, sending and receiving draw on the same allowance. Each probe tries
 * its addresses in turn: connect_within makes the connection, then setup_within exchanges the
 * first bytes. A refused address leads on to the next, while a server that stays silent settles
 * the result.
 */
#include "host/x_display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace kestrel::host {

namespace {

using Clock = std::chrono::steady_clock;

// Rounded up, so that 0.4 ms left polls for 1 ms instead of spinning on a timeout of 0. A passed
// deadline gives 0, never a negative number, which poll takes as waiting without end.
int milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<std::int64_t>(left, 0));
}

// True once fd is ready for events, false when the deadline passed first.
bool ready_within(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // The time left is worked out anew each turn, so a run of signals can't stretch the wait.
    const int n = ::poll(&p, 1, milliseconds_left(deadline));
    // An error or a hang-up counts as ready too; the caller's next call on the socket finds out
    // which it was.
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// Owns one descriptor for the length of a scope, so each early return in the probes closes it.
// fd() is negative when the socket could not be made; connect_within checks for that.
class Socket {
 public:
  explicit Socket(int family)
      : fd_(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

enum class Connect { connected, pending, refused };

// A connection without blocking; pending: it was neither made nor refused
// before the deadline (a listener whose queue is full, a host that is silent).
Connect connect_within(const Socket& s, const sockaddr* address, socklen_t length,
                       Clock::time_point deadline) {
  if (s.fd() < 0) return Connect::refused;
  for (;;) {
    if (::connect(s.fd(), address, length) == 0) return Connect::connected;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      // A local listener with no room in its queue: it is there and takes
      // nobody just now; asked again until the deadline.
      if (milliseconds_left(deadline) == 0) return Connect::pending;
      // No connection is under way that poll could wait for, so a short sleep keeps the retries
      // from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (errno != EINPROGRESS) return Connect::refused;
    if (!ready_within(s.fd(), POLLOUT, deadline)) return Connect::pending;
    // Becoming writable only says that the attempt is over; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &size);
    return error == 0 ? Connect::connected : Connect::refused;
  }
}

// The connection setup (byte order, protocol 11.0, no credentials) and the
// first 8 bytes of whatever the server replies.
XProbe setup_within(const Socket& s, Clock::time_point deadline) {
  static const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::size_t sent = 0;
  while (sent < sizeof setup) {
    // Without MSG_NOSIGNAL, a server that closes the connection early would raise SIGPIPE, which
    // by default ends the program; this way send fails and the result is unreachable.
    const ssize_t n = ::send(s.fd(), setup + sent, sizeof setup - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (!ready_within(s.fd(), POLLOUT, deadline)) return XProbe::no_answer;
    } else if (n < 0 && errno != EINTR) {
      return XProbe::unreachable;
    }
  }
  unsigned char reply[8];
  std::size_t got = 0;
  while (got < sizeof reply) {
    // A return of 0 means closed and leaves errno unset, so the last branch tests n before errno.
    // An interrupted call matches no branch and is repeated.
    const ssize_t n = ::recv(s.fd(), reply + got, sizeof reply - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (!ready_within(s.fd(), POLLIN, deadline)) return XProbe::no_answer;
    } else if (n == 0 || errno != EINTR) {
      // Closed (the toolkit fails at once and says why), or broken.
      return XProbe::unreachable;
    }
  }
  return XProbe::answers;
}

XProbe probe_local(int number, Clock::time_point deadline) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  // Xlib tries the abstract name first, then the socket in the file system.
  for (const bool abstract : {true, false}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t at = abstract ? 1 : 0;
    // An abstract name starts after a zero byte, hence the offset of 1. Equality is turned away as
    // well, which leaves room for the zero that ends a file system path.
    if (at + path.size() >= sizeof address.sun_path) return XProbe::unreachable;
    std::memcpy(address.sun_path + at, path.data(), path.size());
    // An abstract name is exactly as long as the length says, so a counted trailing zero would
    // name another socket. For display 0 the path has 17 characters, and both forms come to 18
    // bytes after the offset: a leading zero and 17, or 17 and an ending zero.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() +
                                               (abstract ? 0 : 1));
    Socket s(AF_UNIX);
    switch (connect_within(s, reinterpret_cast<const sockaddr*>(&address), length, deadline)) {
      case Connect::connected:
        return setup_within(s, deadline);
      case Connect::pending:
        return XProbe::no_answer;
      case Connect::refused:
        break;
    }
  }
  return XProbe::unreachable;
}

XProbe probe_tcp(const std::string& host, int number, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(6000 + number);
  // The host is empty for a value such as "tcp/:0", which asks for TCP without naming a machine.
  if (::getaddrinfo(host.empty() ? "localhost" : host.c_str(), port.c_str(), &hints, &found) != 0) {
    return XProbe::unreachable;
  }
  XProbe result = XProbe::unreachable;
  // Goes on only while the result is unreachable: a reply or a silence ends the search, but an
  // address that connects and then closes still lets the next one be tried.
  for (const addrinfo* a = found; a && result == XProbe::unreachable; a = a->ai_next) {
    Socket s(a->ai_family);
    switch (connect_within(s, a->ai_addr, a->ai_addrlen, deadline)) {
      case Connect::connected:
        result = setup_within(s, deadline);
        break;
      case Connect::pending:
        result = XProbe::no_answer;
        break;
      case Connect::refused:
        break;
    }
  }
  ::freeaddrinfo(found);
  return result;
}

bool all_digits(const std::string& text) {
  // Five digits at most keep std::stoi within int, so it can't throw.
  return !text.empty() && text.size() <= 5 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// For "tcp/[::1]:10.0" the last colon splits off "10.0", the slash splits off "tcp", the screen is
// dropped and the brackets are removed: host "::1", number 10, port 6010. On an empty result
// open_window skips the probe and leaves the display to SDL.
std::optional<XDisplayAddress> parse_x_display(const std::string& display) {
  if (display.empty() || display[0] == '/') return std::nullopt;
  // The last colon, because an IPv6 address holds colons of its own.
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos || (colon > 0 && display[colon - 1] == ':')) return std::nullopt;
  std::string where = display.substr(0, colon);
  std::string protocol;
  if (const std::size_t slash = where.find('/'); slash != std::string::npos) {
    protocol = where.substr(0, slash);
    where = where.substr(slash + 1);
  }
  std::string number = display.substr(colon + 1);
  if (const std::size_t dot = number.find('.'); dot != std::string::npos) {
    if (!all_digits(number.substr(dot + 1))) return std::nullopt;
    number = number.substr(0, dot);
  }
  if (!all_digits(number)) return std::nullopt;
  XDisplayAddress address;
  address.number = std::stoi(number);
  if (where.size() >= 2 && where.front() == '[' && where.back() == ']') {
    where = where.substr(1, where.size() - 2);
  }
  if (protocol.empty()) {
    address.local = where.empty() || where == "unix";
  } else if (protocol == "unix") {
    address.local = true;
  } else if (protocol == "tcp" || protocol == "inet" || protocol == "inet6") {
    address.local = false;
  } else {
    return std::nullopt;
  }
  if (!address.local) {
    // Keeps the port in range: display 59535 gives 65535, the highest. A local number only forms a
    // name and needs no such bound.
    if (address.number > 65535 - 6000) return std::nullopt;
    address.host = where;
  }
  return address;
}

XProbe probe_x_display(const XDisplayAddress& address, std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  return address.local ? probe_local(address.number, deadline)
                       : probe_tcp(address.host, address.number, deadline);
}

}  // namespace kestrel::host
