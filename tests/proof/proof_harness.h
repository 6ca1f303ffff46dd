// A program over the fakes against a server that may be hostile or broken,
// with the bounds every such run needs: a pass limit, and a watchdog that
// presses Alt+Esc once the program has waited for input too often (a stall
// inside a handler never returns to the main loop, so a pass limit alone
// would not catch it). Every driver read checks the receive buffer's rule.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "program/driver_state.h"
#include "session/main_loop.h"
#include "session/startup.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel::proof {

using testing::Wire;

inline const Bytes alt_esc("\x00\x01", 2);

inline Bytes update_request(bool incremental, std::uint16_t width, std::uint16_t height) {
  return Wire{}.u8(3).u8(incremental ? 1 : 0).u16(0).u16(0).u16(width).u16(height);
}

// ServerInit whose name length field may promise more (or fewer) bytes than follow.
inline Bytes server_init_claiming(std::uint16_t width, std::uint16_t height,
                                  std::uint32_t name_length, BytesView name) {
  return Wire{}.u16(width).u16(height).fill(16, 0).u32(name_length).text(name);
}

class BoundedRun {
 public:
  struct Turn {
    Bytes trigger;  // the client message that asks for the reply; empty: at once
    Bytes reply;
    std::size_t piece = 4096;  // the reply reaches the driver in pieces of this size
  };

  // When the server closes the connection once it has nothing left to send.
  enum class Close {
    when_drained,   // as soon as the driver has handed out its last byte
    when_consumed,  // once the program has also consumed every byte it received
  };

  testing::Harness h;
  Close close = Close::when_consumed;
  // The most server bytes the server sends in all; what its messages promise
  // beyond that never comes, and the connection closes.
  std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
  // Called before each driver read while the script is still running: a test
  // that generates a long stream queues its next piece here and calls finish().
  std::function<void()> feed;
  // How many input waits the watchdog allows before it presses Alt+Esc.
  int wait_limit = 2000;

  // What the run showed.
  std::size_t largest_at_read = 0;  // receive_buffer's size at the moment of a driver read
  bool watchdog_fired = false;

  BoundedRun() {
    h.driver.on_read = [this] { before_read(); };
    h.platform.on_poll_key = [this]() -> Bytes {
      if (watchdog_fired || h.platform.waits > wait_limit) {
        watchdog_fired = true;
        return alt_esc;
      }
      if (h.platform.keys.empty()) return {};
      Bytes key = h.platform.keys.front();
      h.platform.keys.pop_front();
      return key;
    };
  }
  BoundedRun(const BoundedRun&) = delete;
  BoundedRun& operator=(const BoundedRun&) = delete;

  // The server's part: each reply once the client has written its trigger.
  void play(std::vector<Turn> turns) {
    turns_.assign(turns.begin(), turns.end());
    h.driver.on_write = [this](BytesView written) {
      if (!turns_.empty() && !turns_.front().trigger.empty() && written == turns_.front().trigger) {
        deliver_front();
      }
      serve_ready();
    };
    serve_ready();
  }

  // The fake driver copies a read's bytes into far memory one at a time, which
  // is most of the time of a stream of tens of megabytes. This answers reads
  // as the fake does (its pieces, counters and on_read) but copies each at
  // once; every other function still goes to the fake.
  void copy_reads_whole() {
    auto inner = h.platform.vectors.at(default_driver_vector);
    h.platform.vectors[default_driver_vector] = [this, inner](const RegisterBlock& in,
                                                              RegisterBlock& out) {
      if (in.ax != driver_function::read) return inner(in, out);
      testing::FakeDriver& d = h.driver;
      d.calls.push_back(in);
      out = in;
      out.dx = static_cast<std::uint16_t>((in.dx & 0xFF00) | d.error_code);
      if (d.on_read) d.on_read();
      ++d.reads;
      std::size_t n = 0;
      if (!d.pieces.empty()) {
        Bytes& front = d.pieces.front();
        n = std::min<std::size_t>(front.size(), in.cx);
        // Offsets wrap inside the segment, as the fake's do.
        std::uint8_t* segment = h.platform.memory.segment(in.es).data();
        const std::size_t before_wrap = std::min<std::size_t>(n, 0x10000 - in.di);
        std::memcpy(segment + in.di, front.data(), before_wrap);
        std::memcpy(segment, front.data() + before_wrap, n - before_wrap);
        front.erase(0, n);
        if (front.empty()) d.pieces.pop_front();
      }
      if (n == 0) ++d.empty_reads;
      out.ax = static_cast<std::uint16_t>(n);
    };
  }

  // Every turn of the script has been served (a feed may still be running).
  bool turns_served() const { return turns_.empty(); }

  // The server has queued everything it means to send.
  void finish() {
    script_done_ = true;
    if (close == Close::when_drained) h.driver.close_when_drained = true;
  }

  // From program start to its end; the exit code, or nothing when the pass
  // limit ran out first.
  std::optional<int> run(int pass_limit = 20000) {
    try {
      start_up(h.p);
      for (int i = 0; i < pass_limit; ++i)
        main_loop_pass(h.p);
    } catch (const ProgramEnd& end) {
      return end.exit_code;
    }
    return std::nullopt;
  }

  // The receive buffer's own rule, which keeps it within 16000 + 4096 bytes:
  // a read is made only while 16000 bytes or fewer wait.
  bool bound_held() const { return largest_at_read <= read_threshold; }

  // Close calls for the program's own connection (the start-up's close of
  // handle 0 does not count).
  int connection_closes() const {
    return static_cast<int>(
        std::count_if(h.driver.calls.begin(), h.driver.calls.end(), [&](const RegisterBlock& b) {
          return b.ax == driver_function::close && b.bx == h.p.session.connection_handle;
        }));
  }

  // The server sends the first `whole` bytes, then half of the `rest` that
  // follows, and closes.
  void close_halfway(std::size_t whole, std::size_t rest) {
    budget = whole + rest / 2;
    close = Close::when_drained;
  }

  bool has_line(std::string_view line) const {
    const auto lines = h.platform.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::string last_line() const {
    const auto lines = h.platform.lines();
    return lines.empty() ? std::string() : lines.back();
  }

 private:
  void before_read() {
    largest_at_read = std::max(largest_at_read, h.p.session.receive_buffer.size());
    if (!script_done_ && feed) feed();
    if (close == Close::when_consumed && script_done_ && h.driver.pieces.empty() &&
        h.p.session.receive_buffer.empty()) {
      h.driver.state = connection_state::closed_by_peer;
    }
  }

  void serve_ready() {
    while (!turns_.empty() && turns_.front().trigger.empty())
      deliver_front();
  }

  void deliver_front() {
    const Turn turn = turns_.front();
    turns_.pop_front();
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(turn.reply.size(), budget));
    budget -= n;
    h.driver.serve_in_pieces(BytesView(turn.reply).substr(0, n), turn.piece);
    if (budget == 0) {
      // Whatever the messages promised beyond this never comes.
      turns_.clear();
      script_done_ = true;
      h.driver.close_when_drained = true;
    } else if (turns_.empty() && !feed) {
      finish();
    }
  }

  std::deque<Turn> turns_;
  bool script_done_ = false;
};

// The handshake's three turns for a desktop of the given size and name.
inline std::vector<BoundedRun::Turn> handshake(std::uint16_t width = 640,
                                               std::uint16_t height = 480,
                                               BytesView name = "office") {
  return {
      {"", "RFB 003.008\n"},
      {"RFB 003.003\n", Wire{}.u32(1)},
      {"\x01", server_init_claiming(width, height, static_cast<std::uint32_t>(name.size()), name)}};
}

// A 32-bit true-colour format, little-endian, red at 16, green at 8, blue at
// 0, of depth 24: the pixel format TightVNC's Java viewer records.
inline const Bytes wide_format =
    Wire{}.u8(32).u8(24).u8(0).u8(1).u16(255).u16(255).u16(255).u8(16).u8(8).u8(0).fill(3, 0);

// The handshake of a played recording ("/PLAY") whose ServerInit says the
// pixel format its rectangles are in.
inline std::vector<BoundedRun::Turn> played_handshake(BytesView format, std::uint16_t width = 640,
                                                      std::uint16_t height = 480) {
  std::vector<BoundedRun::Turn> turns = handshake(width, height);
  turns.back().reply = Wire{}.u16(width).u16(height).text(format).u32(6).text("office");
  return turns;
}

// The bytes of handshake() before the first update: version, security type
// and a ServerInit with its six-letter name (played_handshake's are as many).
inline constexpr std::size_t handshake_bytes = 12 + 4 + 30;

// The three ways every row of a hostile table is run.
enum class Mode {
  before_key,      // no key has been sent: a fault ends the program
  after_key,       // a key typed at once went out after the handshake: faults are skipped
  closed_halfway,  // after the key; the server closes halfway through the row's bytes
};

template <class Row>
struct Case {
  Row row;
  Mode mode;
};

// Each row three ways, in the table's order.
template <class Rows>
auto three_ways(const Rows& rows) {
  using Row = std::remove_cvref_t<decltype(*std::begin(rows))>;
  std::vector<Case<Row>> cases;
  for (const Row& row : rows)
    for (const Mode mode : {Mode::before_key, Mode::after_key, Mode::closed_halfway})
      cases.push_back({row, mode});
  return cases;
}

// A test's name: the row's words, anything but letters and digits as '_',
// and the way it is run.
inline std::string case_name(std::string words, Mode mode) {
  for (char& c : words) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  const char* const modes[] = {"_before_key", "_after_key", "_closed_halfway"};
  return words + modes[static_cast<int>(mode)];
}

}  // namespace kestrel::proof
