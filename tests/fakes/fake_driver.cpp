/*
 * Answers driver calls made on one vector of the fake platform: each register block is recorded,
 * then answered from the queues and settings a test has filled in. Bytes read and written pass
 * through the platform's memory at ES:DI, while counts, states and errors go back in registers.
 * Reads take from the front of the same queue that the status call measures, so a test sees both
 * change together.
 */
#include "tests/fakes/fake_driver.h"

#include <algorithm>

#include "program/driver_state.h"

namespace kestrel::testing {

FakeDriver::FakeDriver(FakePlatform& platform, std::uint8_t vector) : platform_(platform) {
  auto seg = platform_.memory.segment(segment);
  const char name[] = "Fake TCP driver";
  // The name goes in without its final zero, and 0xFF takes that place: 15 letters at offsets 32
  // to 46, the end mark at 47.
  std::copy(std::begin(name), std::end(name) - 1, seg.begin() + config_offset + 32);
  seg[config_offset + 32 + sizeof name - 1] = 0xFF;
  // The handler keeps a pointer to this object, which must stay in place for as long as the
  // platform may call the vector.
  platform_.vectors[vector] = [this](const RegisterBlock& in, RegisterBlock& out) {
    answer(in, out);
  };
}

// The piece size must be above zero or the loop never advances. Ten bytes in pieces of 4 are
// queued as 4, 4 and 2.
void FakeDriver::serve_in_pieces(BytesView bytes, std::size_t piece_size) {
  for (std::size_t i = 0; i < bytes.size(); i += piece_size)
    pieces.emplace_back(bytes.substr(i, piece_size));
}

std::size_t FakeDriver::waiting() const {
  std::size_t n = 0;
  for (const auto& p : pieces)
    n += p.size();
  return n;
}

int FakeDriver::count(std::uint16_t function) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [&](const RegisterBlock& b) { return b.ax == function; }));
}

void FakeDriver::answer(const RegisterBlock& in, RegisterBlock& out) {
  calls.push_back(in);
  out = in;
  // Replies start as a copy of the request with the error code in DL and DH kept; the cases below
  // change only what differs.
  out.dx = static_cast<std::uint16_t>((in.dx & 0xFF00) | error_code);
  switch (in.ax) {
    case driver_function::detect:
      out.ax = 0;
      out.es = segment;
      out.di = config_offset;
      break;
    case driver_function::active_open:
    case driver_function::passive_open:
      out.bx = handle;
      break;
    case driver_function::close:
      // Only the program's own connection counts; the start-up closes handle 0 too.
      if (in.bx == handle) closed = true;
      break;
    case driver_function::read: {
      // Runs before the queue is looked at, so bytes it adds can be handed out by this same read.
      if (on_read) on_read();
      ++reads;
      std::size_t n = 0;
      if (!pieces.empty()) {
        Bytes& front = pieces.front();
        // A read never joins two pieces: with CX 4, a front piece of 10 bytes gives 4 and keeps 6
        // for the next read.
        n = std::min<std::size_t>(front.size(), in.cx);
        for (std::size_t i = 0; i < n; ++i) {
          platform_.memory.write(in.es, static_cast<std::uint16_t>(in.di + i),
                                 static_cast<std::uint8_t>(front[i]));
        }
        front.erase(0, n);
        if (front.empty()) pieces.pop_front();
      }
      if (n == 0) ++empty_reads;
      out.ax = static_cast<std::uint16_t>(n);
      break;
    }
    case driver_function::write: {
      // A write is taken whole or not at all: with room for 5, a write of 6 is refused and the
      // room stays 5.
      if (room && in.cx > *room) {
        ++refused_writes;
        out.ax = 0;
        out.dx = static_cast<std::uint16_t>((in.dx & 0xFF00) | driver_error::err_timeout);
        break;
      }
      if (room) *room -= in.cx;
      Bytes data;
      for (std::uint16_t i = 0; i < in.cx; ++i) {
        data.push_back(
            static_cast<char>(platform_.memory.read(in.es, static_cast<std::uint16_t>(in.di + i))));
      }
      sent += data;
      writes.push_back(data);
      // Called after the write is recorded, so the callback finds it in sent and writes already.
      if (on_write) on_write(data);
      break;
    }
    case driver_function::status: {
      int now = state;
      if (close_when_drained && pieces.empty()) now = connection_state::closed_by_peer;
      out.dx = static_cast<std::uint16_t>((now << 8) | error_code);
      // AX holds 16 bits, so 70000 waiting bytes are reported as 65535.
      out.ax = static_cast<std::uint16_t>(std::min<std::size_t>(waiting(), 0xFFFF));
      out.es = segment;
      out.di = status_offset;
      for (std::uint16_t i = 0; i < 4; ++i) {
        platform_.memory.write(
            segment,
            static_cast<std::uint16_t>(status_offset + tcp_driver::status_record::bytes_unsent + i),
            static_cast<std::uint8_t>(unsent >> (8 * i)));
      }
      break;
    }
    case driver_function::name_lookup: {
      Bytes name;
      for (std::uint16_t i = 0; i < in.cx; ++i) {
        name.push_back(
            static_cast<char>(platform_.memory.read(in.es, static_cast<std::uint16_t>(in.di + i))));
      }
      looked_up.push_back(name);
      break;
    }
    case driver_function::name_lookup_state:
      if (lookup_polls_under_way > 0) {
        --lookup_polls_under_way;
        out.dx = connection_state::opening << 8;
      } else if (lookup_address) {
        const auto& a = *lookup_address;
        out.dx = connection_state::established << 8;
        // The address goes out low byte first in each register: bytes 1, 2, 3, 4 give DI 0x0201
        // and SI 0x0403.
        out.di = static_cast<std::uint16_t>(a[0] | a[1] << 8);
        out.si = static_cast<std::uint16_t>(a[2] | a[3] << 8);
      } else {
        out.dx = lookup_error ? lookup_error : driver_error::err_critical;
      }
      break;
    default:
      break;
  }
}

}  // namespace kestrel::testing
