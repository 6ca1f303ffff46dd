// A scripted resident driver at the register level, for the core's tests. It
// answers the driver functions on one vector of a FakePlatform, hands out the
// server's bytes in exactly the pieces a test queues, and records every block
// it was sent and every byte the program wrote (read back through far memory,
// as a real driver would).
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "tests/fakes/fake_platform.h"

namespace kestrel::testing {

class FakeDriver {
 public:
  explicit FakeDriver(FakePlatform& platform, std::uint8_t vector = 0x61);

  // --- The server side ---
  // Each read hands out the front piece (at most the read's CX bytes of it);
  // an empty piece makes one read come back empty.
  std::deque<Bytes> pieces;
  // Called with the bytes of each write; a scripted server answers here.
  std::function<void(BytesView written)> on_write;
  // Called before each read is answered (e.g. to queue more bytes).
  std::function<void()> on_read;
  // The state that status reports while the connection is up.
  int state = 4;
  // Once every piece has been read, report state 7 (closed by the peer).
  bool close_when_drained = false;
  std::uint16_t handle = 1;
  std::uint8_t error_code = 0;  // DL of every reply
  // When set, the bytes writes may still take, as a driver whose send queue
  // fills: a write that does not fit takes nothing and answers err_timeout.
  std::optional<std::size_t> room;
  // Bytes still to send, as each status call's record reports them.
  std::uint32_t unsent = 0;

  // The name lookup: the names asked for, how many state calls answer
  // "under way" before the answer, and the answer (none: err_critical, or
  // lookup_error when that is set).
  std::vector<Bytes> looked_up;
  int lookup_polls_under_way = 0;
  std::optional<std::array<std::uint8_t, 4>> lookup_address;
  std::uint8_t lookup_error = 0;

  // Queues bytes as one piece.
  void serve(BytesView bytes) { pieces.emplace_back(bytes); }
  // Queues bytes split into pieces of the given size.
  void serve_in_pieces(BytesView bytes, std::size_t piece_size);

  // --- What the program did ---
  Bytes sent;                        // every byte written, in order
  std::vector<Bytes> writes;         // one entry per write call
  std::vector<RegisterBlock> calls;  // every block received
  int reads = 0;
  int empty_reads = 0;
  int refused_writes = 0;
  bool closed = false;  // the connection under `handle` was closed

  std::size_t waiting() const;
  // Calls whose ax is the given function.
  int count(std::uint16_t function) const;

  static constexpr std::uint16_t segment = 0xD000;
  static constexpr std::uint16_t config_offset = 0x0000;
  static constexpr std::uint16_t status_offset = 0x0200;

 private:
  void answer(const RegisterBlock& in, RegisterBlock& out);
  FakePlatform& platform_;
};

}  // namespace kestrel::testing
