// The X display probe: DISPLAY values taken apart as Xlib does, and servers
// made for the test at a free display number (a local socket in
// /tmp/.X11-unix, a TCP port on 127.0.0.1) that answer, stay silent, take no
// connection or close at once.
#include "host/x_display_probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>

namespace kestrel::host {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(XDisplay, ValuesAreTakenApartAsXlibDoes) {
  struct Case {
    const char* display;
    bool parsed;
    bool local;
    const char* host;
    int number;
  };
  // A screen number after the dot is dropped (":12.1" gives 12), but a dot with nothing after it
  // is refused. TCP displays use port 6000 + N, so host:60000 would need port 66000, past 65535.
  const Case cases[] = {
      {":0", true, true, "", 0},
      {":12.1", true, true, "", 12},
      {"unix:3", true, true, "", 3},
      {"unix/:5", true, true, "", 5},
      {"localhost:10.0", true, false, "localhost", 10},
      {"tcp/localhost:2", true, false, "localhost", 2},
      {"127.0.0.1:7", true, false, "127.0.0.1", 7},
      {"[::1]:1", true, false, "::1", 1},
      {"inet6/[::1]:4.2", true, false, "::1", 4},
      {"", false, false, "", 0},
      {"0", false, false, "", 0},
      {":x", false, false, "", 0},
      {":", false, false, "", 0},
      {":0.", false, false, "", 0},
      {":123456", false, false, "", 0},
      {"host:60000", false, false, "", 0},  // beyond the last TCP port
      {"decnet::0", false, false, "", 0},
      {"/private/tmp/com.apple.launchd.x/org.xquartz:0", false, false, "", 0},
      {"foo/host:0", false, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    const auto address = parse_x_display(c.display);
    ASSERT_EQ(address.has_value(), c.parsed);
    // Rows that must not parse end here; their local, host and number are only fillers.
    if (!address) continue;
    EXPECT_EQ(address->local, c.local);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->number, c.number);
  }
}

// With accepts_nobody a client's connect can still succeed, since the kernel queues it in the
// listen backlog; only the missing reply gives the server away.
enum class Behaviour { replies, stays_silent, accepts_nobody, closes };

// A server for the probe: listens, and does to each connection what it is told.
class FakeXServer {
 public:
  // Takes over the listening descriptor, which the destructor closes. The thread starts in the
  // body, when all members it uses are built.
  FakeXServer(int fd, Behaviour behaviour) : listener_(fd), behaviour_(behaviour) {
    if (behaviour_ != Behaviour::accepts_nobody) thread_ = std::thread([this] { serve(); });
  }
  // The order matters: serve() polls listener_ until it sees stop_, so the descriptor may be
  // closed only after the join. Closed earlier, its number could be reused under the running
  // thread.
  ~FakeXServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  // To be read once the probe has had its answer: serve() stores the bytes before it writes the
  // reply.
  std::string setup() const { return received_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The 20 ms limit lets the loop look at stop_ again when nobody connects; without it the
      // destructor's join could wait forever.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) continue;
      if (behaviour_ == Behaviour::replies) {
        // Twelve bytes are the whole request of a client without credentials. A stream may deliver
        // them in pieces, so the loop reads on until they are all in or the client ends.
        char buffer[12];
        std::size_t got = 0;
        for (ssize_t n;
             got < sizeof buffer && (n = ::read(c, buffer + got, sizeof buffer - got)) > 0;)
          got += static_cast<std::size_t>(n);
        received_.assign(buffer, got);
        // "Failed": what a server says to a client without credentials.
        const unsigned char failed[8] = {0, 0, 11, 0, 0, 0, 0, 0};
        (void)!::write(c, failed, sizeof failed);
      }
      // The connection is held open until the server is stopped, because closing it would show the
      // client an end of file, which is the closes case. That case does neither branch and goes
      // straight to the close.
      if (behaviour_ == Behaviour::stays_silent) {
        while (!stop_)
          std::this_thread::sleep_for(milliseconds(10));
      }
      ::close(c);
    }
  }

  int listener_;
  Behaviour behaviour_;
  std::atomic<bool> stop_{false};
  std::string received_;
  std::thread thread_;
};

// Tells whether someone listens at the Linux abstract socket of this name, which leaves no file to
// look for. Such a name starts with a NUL byte, hence the copy to sun_path + 1, and its end is
// given by the address length alone, which therefore counts exactly the NUL and the path.
bool abstract_name_taken(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path + 1, path.data(), path.size());
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool taken =
      ::connect(s, reinterpret_cast<const sockaddr*>(&a),
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0;
  ::close(s);
  return taken;
}

// A listening socket at /tmp/.X11-unix/XN for a display number nobody has;
// the number in number. The socket's file is removed by the caller.
int listen_at_free_display(int& number, std::string& path) {
  ::mkdir("/tmp/.X11-unix", 01777);
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Numbers run from 500 to 899. The random pick keeps tests running side by side mostly apart,
    // and where two do meet, the bind below fails for one and it tries another.
    number = 500 + static_cast<int>(random() % 400);
    path = "/tmp/.X11-unix/X" + std::to_string(number);
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    // A socket file, a lock file or an abstract listener each mark the number as in use.
    if (::access(path.c_str(), F_OK) == 0 || ::access(lock.c_str(), F_OK) == 0 ||
        abstract_name_taken(path)) {
      continue;
    }
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && ::listen(s, 4) == 0) {
      return s;
    }
    ::close(s);
  }
  return -1;
}

// The probe's verdict and how long it took.
std::pair<XProbe, long> timed_probe(const XDisplayAddress& address, milliseconds within) {
  const auto start = steady_clock::now();
  const XProbe result = probe_x_display(address, within);
  return {result,
          static_cast<long>(
              std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count())};
}

TEST(XDisplay, ALocalServerThatTakesTheConnectionAndSaysNothingIsFoundOutInTime) {
  struct Case {
    Behaviour behaviour;
    XProbe expected;
    const char* name;
  };
  // A refusal counts as answers, since the server did speak. Silence and a close are told apart:
  // the first is no_answer after the full wait, the second unreachable.
  const Case cases[] = {
      {Behaviour::replies, XProbe::answers, "replies"},
      {Behaviour::stays_silent, XProbe::no_answer, "accepts and stays silent"},
      {Behaviour::accepts_nobody, XProbe::no_answer, "listens and accepts nobody"},
      {Behaviour::closes, XProbe::unreachable, "closes at once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int number = 0;
    std::string path;
    const int listener = listen_at_free_display(number, path);
    ASSERT_GE(listener, 0) << "no free display number";
    {
      // The inner block ends the server and closes its listener before the file is unlinked and
      // the same number is probed again.
      FakeXServer server(listener, c.behaviour);
      const auto [result, took] = timed_probe(XDisplayAddress{true, "", number}, milliseconds(300));
      EXPECT_EQ(result, c.expected);
      EXPECT_LT(took, 2000) << "the probe outlasted its bound";
      // The lower bound, a little under the 300 ms allowed, shows that the probe waited before it
      // gave up.
      if (c.expected == XProbe::no_answer) {
        EXPECT_GE(took, 250);
      }
      if (c.behaviour == Behaviour::replies) {
        // Little-endian, protocol 11.0, no credentials.
        EXPECT_EQ(server.setup(), std::string("l\0\x0b\0\0\0\0\0\0\0\0\0", 12));
      }
    }
    ::unlink(path.c_str());
    // Nothing there at all: left to the toolkit, at once.
    const auto [result, took] = timed_probe(XDisplayAddress{true, "", number}, milliseconds(300));
    EXPECT_EQ(result, XProbe::unreachable);
    // Less than the 300 ms allowed, so the probe cannot have sat out its wait.
    EXPECT_LT(took, 250);
  }
}

TEST(XDisplay, ATcpServerThatSaysNothingIsFoundOutInTime) {
  // A port of 6000 + N on 127.0.0.1 for some display number N.
  int listener = -1;
  int number = 0;
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 200 && listener < 0; ++attempt) {
    // Numbers 1000 to 20999 give ports 7000 to 26999, well inside the 16 bits of a port.
    number = 1000 + static_cast<int>(random() % 20000);
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 4) != 0) {
      ::close(listener);
      // Back to -1, so that the loop goes on to another number and the assertion below catches the
      // case where none was free.
      listener = -1;
    }
  }
  ASSERT_GE(listener, 0) << "no free port";
  FakeXServer server(listener, Behaviour::stays_silent);
  const auto [result, took] =
      timed_probe(XDisplayAddress{false, "127.0.0.1", number}, milliseconds(300));
  EXPECT_EQ(result, XProbe::no_answer);
  EXPECT_GE(took, 250);
  EXPECT_LT(took, 2000);
}

}  // namespace
}  // namespace kestrel::host
