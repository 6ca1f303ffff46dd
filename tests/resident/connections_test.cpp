// The driver's connections against peers on 127.0.0.1 that the tests run:
// opening, exchanging bytes, the status record, the ways a connection ends,
// time-outs, listening, far-memory offsets and the host's poll set.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "resident/connection.h"
#include "tests/resident/driver_fixture.h"
#include "tests/resident/loopback.h"

namespace kestrel::resident::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

std::vector<pollfd> poll_set(const ResidentDriver& driver) {
  std::vector<pollfd> fds;
  driver.append_poll_fds(fds);
  return fds;
}

using ResidentConnections = DriverTest;

TEST_F(ResidentConnections, OpenExchangeAndClose) {
  Listener server;
  const RegisterBlock opened = open(server.port());
  const std::uint16_t h = opened.bx;
  ASSERT_NE(h, 0);
  ASSERT_EQ(dl(opened), error::none);
  Peer peer = server.accept();
  ASSERT_TRUE(peer.valid());

  // The status record names both ends.
  const Status s = status(h);
  EXPECT_EQ(s.state, state::established);
  EXPECT_EQ(s.error, error::none);
  EXPECT_EQ(s.es, ResidentDriver::segment);
  EXPECT_EQ(driver_word(s.di + 0), h);
  EXPECT_EQ(driver_byte(s.di + 2), state::established);
  EXPECT_EQ(driver_address(s.di + 6), "127.0.0.1");
  EXPECT_EQ(driver_word(s.di + 10), server.port());
  EXPECT_EQ(driver_word(s.di + 4), peer.remote_port());
  EXPECT_EQ(driver_address(s.di + 14), "127.0.0.1");

  // Received bytes: counted by status, handed out at most CX at a time.
  peer.send("hello");
  ASSERT_TRUE(waiting_at_least(h, 5));
  EXPECT_EQ(status(h).waiting, 5);
  EXPECT_EQ(driver_word(status(h).di + 12), 5);
  RegisterBlock r;
  EXPECT_EQ(read(h, receive_offset, 3, &r), "hel");
  const RegisterBlock in{
      .ax = function::read, .bx = h, .cx = 3, .dx = 91, .di = receive_offset, .es = data_segment};
  RegisterBlock expected = in;
  expected.ax = 3;
  expected.dx = 91 & 0xFF00;  // DL 0, DH as it went in
  EXPECT_EQ(r, expected) << "a read changes only AX and DL";
  EXPECT_EQ(read(h), "lo");
  EXPECT_EQ(read(h, receive_offset, 4096, &r), "");
  EXPECT_EQ(dl(r), error::none);

  const RegisterBlock w = write(h, "ping");
  EXPECT_EQ(dl(w), error::none);
  EXPECT_EQ(w.ax, 4);
  EXPECT_EQ(peer.receive(4), "ping");

  EXPECT_EQ(dl(close(h)), error::none);
  EXPECT_TRUE(peer.sees_eof());
  EXPECT_EQ(status(h).error, error::err_badhandle);
}

TEST_F(ResidentConnections, NothingWaitingNeverMakesACallWait) {
  Listener server;
  const std::uint16_t h = open(server.port()).bx;
  Peer peer = server.accept();
  ASSERT_TRUE(peer.valid());

  const auto start = Clock::now();
  for (int i = 0; i < 20; ++i) {
    RegisterBlock r;
    EXPECT_EQ(read(h, receive_offset, 4096, &r), "");
    EXPECT_EQ(dl(r), error::none);
    call({.ax = function::housekeeping});
    EXPECT_EQ(status(h).state, state::established);
  }
  EXPECT_LT(Clock::now() - start, 200ms) << "reads with DX 91 waited";
}

TEST_F(ResidentConnections, ARefusedOpenStillGivesAHandleInStateNone) {
  const RegisterBlock opened = open(unused_port());
  ASSERT_NE(opened.bx, 0);
  EXPECT_EQ(dl(opened), error::err_critical);
  call({.ax = function::housekeeping});
  const Status s = status(opened.bx);
  EXPECT_EQ(s.state, state::none);
  EXPECT_EQ(s.error, error::err_critical);
  EXPECT_EQ(driver_byte(s.di + tcp_driver::status_record::open_failure),
            tcp_driver::open_failure::refused)
      << "the reason outlives the housekeeping call";
  EXPECT_EQ(driver_byte(s.di + tcp_driver::status_record::was_open), 0) << "it never opened";
  EXPECT_TRUE(poll_set(driver).empty());
  EXPECT_EQ(dl(close(opened.bx)), error::none);
}

TEST_F(ResidentConnections, AnOpenFailureNamesItsReasonInTheStatusRecord) {
  struct Case {
    int errno_value;
    std::uint8_t why;
  };
  const Case cases[] = {
      {ECONNREFUSED, tcp_driver::open_failure::refused},
      {ETIMEDOUT, tcp_driver::open_failure::timed_out},
      {ENETUNREACH, tcp_driver::open_failure::unreachable},
      {EHOSTUNREACH, tcp_driver::open_failure::unreachable},
      {ENETDOWN, tcp_driver::open_failure::unreachable},
      {EACCES, tcp_driver::open_failure::other},
  };
  for (const Case& c : cases)
    EXPECT_EQ(open_failure_of(c.errno_value), c.why) << std::strerror(c.errno_value);

  // No stack would connect to 0.0.0.0; a connection that opened has no reason.
  const RegisterBlock nowhere = call({.ax = function::active_open, .cx = 5900, .dx = 18});
  EXPECT_EQ(driver_byte(status(nowhere.bx).di + tcp_driver::status_record::open_failure),
            tcp_driver::open_failure::unreachable);
  Listener server;
  const std::uint16_t h = open(server.port()).bx;
  EXPECT_EQ(driver_byte(status(h).di + tcp_driver::status_record::open_failure),
            tcp_driver::open_failure::none);
}

// A listener whose one-place queue is taken drops further handshakes, so a
// connection to it stays opening: a time-out without leaving 127.0.0.1.
struct FullListener {
  Listener server{0};
  Peer queued = Peer::connect_to(server.port());
};

TEST_F(ResidentConnections, AnOpenThatGetsNoAnswerTimesOutAfterItsTicks) {
  FullListener full;
  ASSERT_TRUE(full.queued.valid());

  const auto start = Clock::now();
  const RegisterBlock opened = open(full.server.port(), 2);  // 2 ticks, about 110 ms
  const auto took = Clock::now() - start;
  ASSERT_NE(opened.bx, 0);
  EXPECT_EQ(dl(opened), error::err_timeout);
  EXPECT_GE(took, 105ms);
  EXPECT_LT(took, 800ms);
  const Status s = status(opened.bx);
  EXPECT_EQ(s.state, state::none);
  EXPECT_EQ(s.error, error::err_timeout);
  EXPECT_EQ(driver_byte(s.di + tcp_driver::status_record::open_failure),
            tcp_driver::open_failure::timed_out);
}

// The host's side of the driver's waits: a pipe standing for the keyboard,
// and a key that ends the wait once it has been typed and seen.
struct KeyboardBreak final : WaitBreak {
  int pipe_fds[2] = {-1, -1};
  int asks = 0;
  int ask_bound_ms = -1;
  int ends_after_asks = -1;  // or end on this many asks, typed or not
  KeyboardBreak() { EXPECT_EQ(::pipe(pipe_fds), 0); }
  ~KeyboardBreak() override {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
  }
  void type() { EXPECT_EQ(::write(pipe_fds[1], "k", 1), 1); }
  void append_poll_fds(std::vector<pollfd>& fds) override {
    fds.push_back({pipe_fds[0], POLLIN, 0});
  }
  int ask_within_ms() override { return ask_bound_ms; }
  bool ends_wait() override {
    ++asks;
    pollfd p{pipe_fds[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 || asks == ends_after_asks;
  }
};

TEST_F(ResidentConnections, AnOpenThatGetsNoAnswerEndsAtOnceWhenTheWaitBreakSaysSo) {
  FullListener full;
  ASSERT_TRUE(full.queued.valid());
  KeyboardBreak keyboard;
  driver.set_wait_break(&keyboard);

  // Typed while the open waits its 5 seconds. The clock starts before the
  // typist does, so its 100 ms sleep lies wholly inside what is measured.
  const auto start = Clock::now();
  std::thread typist([&keyboard] {
    std::this_thread::sleep_for(100ms);
    keyboard.type();
  });
  const RegisterBlock opened = open(full.server.port(), 91);
  const auto took = Clock::now() - start;
  typist.join();
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 1s);
  EXPECT_EQ(dl(opened), error::none) << "still under way, as an open with no ticks";
  EXPECT_EQ(status(opened.bx).state, state::opening);
  close(opened.bx);

  // Something the host decides on time is asked about within its bound.
  KeyboardBreak timed;
  timed.ask_bound_ms = 20;
  timed.ends_after_asks = 3;
  driver.set_wait_break(&timed);
  const auto again = Clock::now();
  const RegisterBlock second = open(full.server.port(), 91);
  EXPECT_LT(Clock::now() - again, 1s);
  EXPECT_EQ(timed.asks, 3);
  EXPECT_EQ(status(second.bx).state, state::opening);
  driver.set_wait_break(nullptr);
}

TEST_F(ResidentConnections, AnOpenWithNoTicksReturnsAtOnceAndFinishesLater) {
  // Against a peer that does not answer it stays opening and asks the host to
  // wait for the socket to become writable.
  FullListener full;
  ASSERT_TRUE(full.queued.valid());
  const auto start = Clock::now();
  const RegisterBlock pending = open(full.server.port(), 0);
  EXPECT_LT(Clock::now() - start, 50ms);
  EXPECT_EQ(dl(pending), error::none);
  EXPECT_EQ(status(pending.bx).state, state::opening);
  const auto fds = poll_set(driver);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].events, POLLOUT);
  RegisterBlock r;
  EXPECT_EQ(read(pending.bx, receive_offset, 4096, &r), "");
  EXPECT_EQ(dl(r), error::none);
  EXPECT_EQ(dl(write(pending.bx, "early")), error::err_badsession);
  close(pending.bx);

  // Against one that answers it becomes established.
  Listener server;
  const std::uint16_t h = open(server.port(), 0).bx;
  EXPECT_TRUE(status_until(h, [](const Status& s) { return s.state == state::established; }));
  Peer peer = server.accept();
  EXPECT_EQ(dl(write(h, "late")), error::none);
  EXPECT_EQ(peer.receive(4), "late");
}

TEST_F(ResidentConnections, APeerThatAcceptsAndResetsBeforeTheOpenIsSeenLeavesAnOpenThatEnded) {
  Listener server;
  const std::uint16_t h = open(server.port(), 0).bx;  // no ticks: the open finishes later
  Peer peer = server.accept();
  ASSERT_TRUE(peer.valid());
  peer.reset();
  std::this_thread::sleep_for(20ms);  // the reset arrives before the driver looks
  const Status s = status(h);
  EXPECT_EQ(s.state, state::none);
  EXPECT_EQ(driver_byte(s.di + tcp_driver::status_record::open_failure),
            tcp_driver::open_failure::none)
      << "no open failed";
  EXPECT_EQ(driver_byte(s.di + tcp_driver::status_record::was_open), 1);
}

// How the peer ends the connection after its last bytes, and how many.
struct PeerEnd {
  const char* name;
  std::size_t bytes;
  bool reset;  // SO_LINGER 0: a reset instead of a FIN
};

void PrintTo(const PeerEnd& c, std::ostream* os) {
  *os << c.name;
}

class ResidentPeerEnds : public DriverTest, public ::testing::WithParamInterface<PeerEnd> {};

TEST_P(ResidentPeerEnds, TheLastBytesAreReadBeforeTheEndIsReported) {
  const PeerEnd c = GetParam();
  Listener server;
  const std::uint16_t h = open(server.port()).bx;
  Peer peer = server.accept();
  ASSERT_TRUE(peer.valid());

  const std::string sent = pattern(c.bytes);
  peer.send(sent);
  ASSERT_TRUE(waiting_at_least(h, static_cast<std::uint16_t>(c.bytes)));
  c.reset ? peer.reset() : peer.close();
  std::this_thread::sleep_for(20ms);  // let the FIN or reset arrive first

  std::string got;
  while (got.size() < sent.size()) {
    const Status s = status(h);
    ASSERT_EQ(s.state, state::established) << got.size() << " of " << sent.size() << " read";
    EXPECT_EQ(s.error, error::none);
    EXPECT_EQ(s.waiting, sent.size() - got.size());
    const std::string piece = read(h);
    ASSERT_FALSE(piece.empty());
    ASSERT_LE(piece.size(), 4096u);
    got += piece;
  }
  EXPECT_EQ(got, sent);

  const Status end = status(h);
  EXPECT_EQ(end.state, c.reset ? state::none : state::closed_by_peer);
  EXPECT_EQ(end.error, c.reset ? error::err_critical : error::none);
  EXPECT_EQ(status(h).state, end.state) << "the end is remembered";
  EXPECT_EQ(driver_byte(end.di + tcp_driver::status_record::was_open), 1) << "it was open";
  RegisterBlock r;
  EXPECT_EQ(read(h, receive_offset, 4096, &r), "");
  EXPECT_EQ(dl(r), error::err_badsession);
  // The socket of a finished stream is always readable; it must not keep the
  // host from waiting.
  EXPECT_TRUE(poll_set(driver).empty());
}

INSTANTIATE_TEST_SUITE_P(Ends, ResidentPeerEnds,
                         ::testing::Values(PeerEnd{"CloseAfterAShortMessage", 5, false},
                                           PeerEnd{"CloseAfterSeveralReads", 10000, false},
                                           PeerEnd{"ResetAfterAShortMessage", 3, true},
                                           PeerEnd{"ResetAfterSeveralReads", 10000, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ResidentConnections, WritesToAPeerThatStopsReadingAreQueuedWithoutWaitingAndNeverCut) {
  Listener server(8, 4096);  // a small window, and a peer that does not read for now
  const std::uint16_t h = open(server.port()).bx;
  Peer peer = server.accept();
  ASSERT_TRUE(peer.valid());
  const std::string data = pattern(0xFFFF);
  for (std::size_t i = 0; i < data.size(); ++i)
    memory.write(data_segment, static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(data[i]));
  const RegisterBlock whole{
      .ax = function::write, .bx = h, .cx = 0xFFFF, .dx = 91, .di = 0, .es = data_segment};

  // The whole data segment at a time, until the host's buffers and the queue
  // are full; not one call waits, though each carries 5 seconds in DX.
  std::size_t taken = 0;
  RegisterBlock last{};
  Clock::duration slowest{};
  for (int i = 0; i < 2000; ++i) {
    const auto start = Clock::now();
    last = call(whole);
    slowest = std::max(slowest, Clock::now() - start);
    if (dl(last) != error::none) break;
    ASSERT_EQ(last.ax, 0xFFFF);
    taken += last.ax;
  }
  ASSERT_EQ(dl(last), error::err_timeout);
  EXPECT_EQ(last.ax, 0) << "all or nothing: a write is never cut";
  EXPECT_LT(slowest, 100ms);
  const Status s = status(h);
  const std::uint32_t unsent = driver_long(s.di + tcp_driver::status_record::bytes_unsent);
  EXPECT_GT(unsent + 0xFFFFu, send_queue_limit) << "the refused write did not fit";
  EXPECT_LE(unsent, send_queue_limit);
  const auto fds = poll_set(driver);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_TRUE(fds[0].events & POLLOUT) << "the host's wait also wakes when room comes";
  // What fits still goes.
  const RegisterBlock small = write(h, "tail", 91, 0);
  EXPECT_EQ(dl(small), error::none);
  EXPECT_EQ(small.ax, 4);
  taken += 4;

  // Once the peer reads again, later calls move the queue on: exactly the
  // bytes taken arrive, in order, and the queue is empty.
  std::string got;
  const auto deadline = Clock::now() + 10s;
  while (got.size() < taken && Clock::now() < deadline) {
    got += peer.receive(taken - got.size(), 20);
    call({.ax = function::housekeeping});
  }
  ASSERT_EQ(got.size(), taken);
  for (std::size_t i = 0; i + 4 < got.size(); ++i) {
    ASSERT_EQ(got[i], data[i % data.size()]) << "byte " << i;
  }
  EXPECT_EQ(got.substr(got.size() - 4), "tail");
  EXPECT_EQ(driver_long(status(h).di + tcp_driver::status_record::bytes_unsent), 0u);
  const auto idle = poll_set(driver);
  ASSERT_EQ(idle.size(), 1u);
  EXPECT_EQ(idle[0].events, POLLIN) << "no room to wait for once the queue is empty";
  close(h);
  EXPECT_TRUE(peer.sees_eof());
}

TEST_F(ResidentConnections, AWriteToAPeerThatHasGoneFailsWithoutASignal) {
  Listener server;
  const std::uint16_t h = open(server.port()).bx;
  Peer peer = server.accept();
  peer.close();
  ASSERT_TRUE(status_until(h, [](const Status& s) { return s.state == state::closed_by_peer; }));

  // The first write reaches a closed socket, which answers with a reset; a
  // later one finds the connection broken. SIGPIPE would end this test.
  std::uint8_t code = error::none;
  for (int i = 0; i < 100 && code == error::none; ++i) {
    code = dl(write(h, "anyone there?"));
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(code, error::err_critical);
}

TEST_F(ResidentConnections, APassiveOpenListensOnLoopbackAndTakesOnePeer) {
  const RegisterBlock opened = listen(0);
  const std::uint16_t h = opened.bx;
  ASSERT_NE(h, 0);
  ASSERT_EQ(dl(opened), error::none);
  Status s = status(h);
  EXPECT_EQ(s.state, state::listening);
  const std::uint16_t port = driver_word(s.di + 4);
  ASSERT_NE(port, 0);
  EXPECT_EQ(driver_address(s.di + 14), "127.0.0.1") << "listening beyond loopback";
  EXPECT_EQ(driver_address(s.di + 6), "0.0.0.0") << "no peer yet";
  auto fds = poll_set(driver);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].events, POLLIN);
  EXPECT_EQ(::poll(fds.data(), fds.size(), 0), 0);

  Peer client = Peer::connect_to(port);
  ASSERT_TRUE(client.valid());
  EXPECT_EQ(::poll(fds.data(), fds.size(), 1000), 1) << "a peer arriving ends the host's wait";
  ASSERT_TRUE(status_until(h, [](const Status& st) { return st.state == state::established; }));
  s = status(h);
  EXPECT_EQ(driver_address(s.di + 6), "127.0.0.1");
  EXPECT_EQ(driver_word(s.di + 10), client.port());

  client.send("from the client");
  ASSERT_TRUE(waiting_at_least(h, 15));
  EXPECT_EQ(read(h), "from the client");
  EXPECT_EQ(dl(write(h, "from the driver")), error::none);
  EXPECT_EQ(client.receive(15), "from the driver");
  close(h);
  EXPECT_TRUE(client.sees_eof());

  // The same port given explicitly, right after its connection was closed.
  const RegisterBlock again = listen(port);
  ASSERT_EQ(dl(again), error::none);
  EXPECT_EQ(driver_word(status(again.bx).di + 4), port);

  // A port someone else listens on: a handle in state none.
  Listener other;
  const RegisterBlock taken = listen(other.port());
  ASSERT_NE(taken.bx, 0);
  EXPECT_EQ(dl(taken), error::err_critical);
  EXPECT_EQ(status(taken.bx).state, state::none);
}

TEST_F(ResidentConnections, OffsetsNearTheSegmentEndWrapWithinIt) {
  Listener server;
  const std::uint16_t h = open(server.port()).bx;
  Peer peer = server.accept();
  ASSERT_TRUE(peer.valid());
  for (const std::uint16_t at : {0xFFFD, 0xFFFE, 0xFFFF, 0x0000, 0x0001, 0x0002, 0x0003}) {
    memory.write(data_segment, at, 0xEE);
  }

  peer.send("hello");
  ASSERT_TRUE(waiting_at_least(h, 5));
  RegisterBlock r;
  read(h, 0xFFFE, 4096, &r);
  EXPECT_EQ(r.ax, 5);
  const std::string placed{
      static_cast<char>(memory.read(data_segment, 0xFFFE)),
      static_cast<char>(memory.read(data_segment, 0xFFFF)),
      static_cast<char>(memory.read(data_segment, 0x0000)),
      static_cast<char>(memory.read(data_segment, 0x0001)),
      static_cast<char>(memory.read(data_segment, 0x0002)),
  };
  EXPECT_EQ(placed, "hello");
  EXPECT_EQ(memory.read(data_segment, 0xFFFD), 0xEE);
  EXPECT_EQ(memory.read(data_segment, 0x0003), 0xEE);

  // Bytes to send are taken across the end the same way.
  memory.write(data_segment, 0xFFFF, 'a');
  memory.write(data_segment, 0x0000, 'b');
  memory.write(data_segment, 0x0001, 'c');
  const RegisterBlock w =
      call({.ax = function::write, .bx = h, .cx = 3, .dx = 18, .di = 0xFFFF, .es = data_segment});
  EXPECT_EQ(dl(w), error::none);
  EXPECT_EQ(peer.receive(3), "abc");
}

TEST_F(ResidentConnections, AnIdleConnectionLetsTheHostWaitUntilBytesArrive) {
  Listener server;
  const std::uint16_t h = open(server.port()).bx;
  Peer peer = server.accept();
  ASSERT_TRUE(peer.valid());
  read(h);

  auto fds = poll_set(driver);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].events, POLLIN);
  EXPECT_EQ(::poll(fds.data(), fds.size(), 20), 0) << "an idle connection woke the host";
  peer.send("x");
  EXPECT_EQ(::poll(fds.data(), fds.size(), 1000), 1);
  EXPECT_EQ(read(h), "x");
}

// Once the host tells of its waits, what a wait's poll or a read found (no
// bytes) holds until the next wait, so that the calls between two waits cost
// no system calls; whatever came meanwhile, bytes or the peer's close, is
// seen after the next wait.
TEST_F(ResidentConnections, ASocketSeenQuietIsLookedAtAgainAfterTheNextWait) {
  Listener server;
  const std::uint16_t h = open(server.port()).bx;
  Peer peer = server.accept();
  ASSERT_TRUE(peer.valid());
  auto wait = [&](int ms) {
    driver.wait_begins();
    auto fds = poll_set(driver);
    const int ready = ::poll(fds.data(), fds.size(), ms);
    driver.wait_polled(fds);
    return ready;
  };

  EXPECT_EQ(wait(0), 0);
  peer.send("late");
  EXPECT_EQ(status(h).waiting, 0) << "the poll said nothing waits";
  EXPECT_EQ(read(h), "");
  EXPECT_EQ(wait(1000), 1);
  EXPECT_EQ(status(h).waiting, 4);
  EXPECT_EQ(read(h), "late");

  EXPECT_EQ(read(h), "") << "a read that finds nothing";
  peer.send("more");
  peer.close();
  EXPECT_EQ(read(h), "");
  EXPECT_EQ(status(h).state, state::established);
  EXPECT_EQ(wait(1000), 1);
  EXPECT_EQ(read(h), "more");
  EXPECT_EQ(status(h).state, state::closed_by_peer);
}

// The driver reads the socket ahead of the program, up to 64 KiB at a time:
// a long stream still arrives whole and in order at 4096 bytes per read, the
// status counts the bytes the driver holds with those in the socket, the
// host's wait never sleeps on bytes the driver already holds, and a peer's
// close is reported only once every held byte has been read.
TEST_F(ResidentConnections, BytesReadAheadArriveInOrderAndAreCountedUntilTheClose) {
  Listener server;
  const std::uint16_t h = open(server.port()).bx;
  Peer peer = server.accept();
  ASSERT_TRUE(peer.valid());
  const std::string sent = pattern(200000);
  // The peer sends in pieces, never far ahead of the reads, so that its
  // blocking sends always find room; it closes after the last piece.
  std::size_t given = 0;
  std::string got;
  std::size_t reads = 0;
  while (got.size() < sent.size()) {
    if (given < sent.size() && given - got.size() < 65536) {
      const std::size_t n = std::min<std::size_t>(24000, sent.size() - given);
      peer.send(sent.substr(given, n));
      given += n;
      if (given == sent.size()) peer.close();
    }
    const Status before = status(h);
    ASSERT_EQ(before.state, state::established) << "after " << got.size() << " bytes";
    if (before.waiting == 0) {
      ASSERT_FALSE(driver.has_news());
      ASSERT_TRUE(waiting_at_least(h, 1)) << "after " << got.size() << " bytes";
      continue;
    }
    RegisterBlock r;
    const std::string piece = read(h, receive_offset, 4096, &r);
    ++reads;
    ASSERT_FALSE(piece.empty()) << "status said " << before.waiting << " bytes wait";
    ASSERT_LE(piece.size(), 4096u);
    ASSERT_LE(piece.size(), before.waiting);
    got += piece;
    // Whatever is left to read either waits in the driver, or wakes the host.
    if (got.size() < sent.size() && !driver.has_news()) {
      auto fds = poll_set(driver);
      if (status(h).waiting > 0) {
        EXPECT_EQ(::poll(fds.data(), fds.size(), 0), 1);
      }
    }
  }
  EXPECT_EQ(got, sent);
  EXPECT_GE(reads, sent.size() / 4096);
  EXPECT_TRUE(status_until(h, [](const Status& s) { return s.state == state::closed_by_peer; }));
  EXPECT_EQ(status(h).waiting, 0);
  EXPECT_FALSE(driver.has_news());
}

TEST_F(ResidentConnections, HeldBytesAreCountedBeforeTheCloseIsReported) {
  Listener server;
  const std::uint16_t h = open(server.port()).bx;
  Peer peer = server.accept();
  ASSERT_TRUE(peer.valid());
  const std::string sent = pattern(20000);
  peer.send(sent);
  peer.close();
  ASSERT_TRUE(waiting_at_least(h, 20000));
  std::string got = read(h);
  EXPECT_EQ(got.size(), 4096u);
  // The rest is in the driver's store or the socket: all of it is counted,
  // and the connection is not reported closed while any of it is left.
  for (std::uint16_t left = 20000 - 4096; left > 0;) {
    const Status s = status(h);
    EXPECT_EQ(s.state, state::established);
    EXPECT_EQ(s.waiting, left);
    EXPECT_EQ(driver_word(s.di + 12), left);
    const std::string piece = read(h);
    ASSERT_EQ(piece.size(), std::min<std::size_t>(left, 4096));
    got += piece;
    left = static_cast<std::uint16_t>(left - piece.size());
  }
  EXPECT_EQ(got, sent);
  // The last read saw the peer's end: the socket no longer wakes the host,
  // so the driver says it has news until a status call has told of the end.
  if (poll_set(driver).empty()) {
    EXPECT_TRUE(driver.has_news());
  }
  EXPECT_EQ(status(h).state, state::closed_by_peer);
  EXPECT_FALSE(driver.has_news());
  RegisterBlock r;
  EXPECT_EQ(read(h, receive_offset, 4096, &r), "");
  EXPECT_EQ(dl(r), error::err_badsession);
}

}  // namespace
}  // namespace kestrel::resident::testing
