// The platform's inflate streams: zlib data in pieces and through small
// output buffers comes out whole; a failure or an end sticks until a reset;
// handles are small, reused and bounded in number.
#include "host/zlib_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/fakes/deflater.h"

namespace kestrel::host {
namespace {

using testing::Deflater;
using testing::zlib_compress;

std::span<const std::uint8_t> bytes_of(BytesView b) {
  return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()};
}

// Some data that compresses, but not to nothing.
Bytes sample(std::size_t n, unsigned seed = 1) {
  Bytes out;
  unsigned x = seed;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    out.append(1 + (x >> 16) % 40, static_cast<char>('a' + (x >> 8) % 5));
  }
  out.resize(n);
  return out;
}

// Inflates all of input, at most in_step bytes offered and out_step bytes of
// room per call, and returns what came out and the last status.
std::pair<Bytes, InflateStatus> inflate_all(ZlibStreams& z, std::uint16_t h, BytesView input,
                                            std::size_t in_step, std::size_t out_step) {
  Bytes out;
  std::string room(out_step, '\0');
  InflateStatus status = InflateStatus::ok;
  for (int calls = 0; calls < 1000000; ++calls) {
    const BytesView offered = input.substr(0, in_step);
    const InflateResult r = z.inflate(h, bytes_of(offered),
                                      {reinterpret_cast<std::uint8_t*>(room.data()), room.size()});
    EXPECT_LE(r.consumed, offered.size());
    EXPECT_LE(r.produced, room.size());
    out.append(room.data(), r.produced);
    input.remove_prefix(r.consumed);
    status = r.status;
    if (status != InflateStatus::ok || (r.consumed == 0 && r.produced == 0)) break;
  }
  return {out, status};
}

TEST(ZlibStreams, PiecesOfOneStreamComeOutWholeThroughAnySizeOfBuffer) {
  const Bytes first = sample(70000, 1), second = sample(5000, 2);
  Deflater d;
  const Bytes piece1 = d.piece(first), piece2 = d.piece(second);
  struct Case {
    std::size_t in_step, out_step;
  };
  for (const Case c : {Case{1, 1}, Case{7, 100}, Case{100000, 3}, Case{100000, 1 << 20}}) {
    ZlibStreams z;
    const std::uint16_t h = z.open();
    ASSERT_NE(h, 0);
    // Each piece yields its data in full before the next is given: the
    // window and place carry over from call to call.
    auto [out1, status1] = inflate_all(z, h, piece1, c.in_step, c.out_step);
    EXPECT_EQ(status1, InflateStatus::ok);
    EXPECT_EQ(out1, first) << "in " << c.in_step << " out " << c.out_step;
    auto [out2, status2] = inflate_all(z, h, piece2, c.in_step, c.out_step);
    EXPECT_EQ(out2, second) << "in " << c.in_step << " out " << c.out_step;
  }
}

TEST(ZlibStreams, AFailureSticksWithItsReasonUntilReset) {
  ZlibStreams z;
  const std::uint16_t h = z.open();
  const Bytes garbage = "this is no zlib stream";
  auto [out, status] = inflate_all(z, h, garbage, 100, 100);
  EXPECT_EQ(status, InflateStatus::failed);
  std::uint8_t room[16];
  const InflateResult again = z.inflate(h, bytes_of(zlib_compress("fine")), room);
  EXPECT_EQ(again.status, InflateStatus::failed);
  EXPECT_EQ(again.consumed, 0u);
  EXPECT_EQ(again.reason, "incorrect header check");

  z.reset(h);
  auto [fresh, fresh_status] = inflate_all(z, h, zlib_compress("fine"), 100, 100);
  EXPECT_EQ(fresh, "fine");
  EXPECT_EQ(fresh_status, InflateStatus::ended);
}

TEST(ZlibStreams, AnEndedStreamTakesNothingAfterItsEnd) {
  ZlibStreams z;
  const std::uint16_t h = z.open();
  const Bytes stream = zlib_compress("abc");
  const Bytes input = stream + "more";
  std::uint8_t room[64];
  const InflateResult r = z.inflate(h, bytes_of(input), room);
  EXPECT_EQ(r.status, InflateStatus::ended);
  EXPECT_EQ(r.consumed, stream.size());
  EXPECT_EQ(Bytes(reinterpret_cast<char*>(room), r.produced), "abc");
  const InflateResult after = z.inflate(h, bytes_of("more"), room);
  EXPECT_EQ(after.status, InflateStatus::ended);
  EXPECT_EQ(after.consumed + after.produced, 0u);
}

TEST(ZlibStreams, HandlesAreNonZeroReusedAndBounded) {
  ZlibStreams z;
  std::vector<std::uint16_t> handles;
  for (std::size_t i = 0; i < ZlibStreams::max_streams; ++i)
    handles.push_back(z.open());
  EXPECT_EQ(std::count(handles.begin(), handles.end(), 0), 0);
  std::vector<std::uint16_t> sorted = handles;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(z.open(), 0) << "no more than max_streams at once";

  z.close(handles[3]);
  EXPECT_EQ(z.open_count(), ZlibStreams::max_streams - 1);
  EXPECT_EQ(z.open(), handles[3]);

  std::uint8_t room[4];
  for (const std::uint16_t unknown : {std::uint16_t{0}, std::uint16_t{999}}) {
    const InflateResult r = z.inflate(unknown, bytes_of(zlib_compress("x")), room);
    EXPECT_EQ(r.status, InflateStatus::failed) << unknown;
    EXPECT_EQ(r.consumed, 0u);
  }
}

}  // namespace
}  // namespace kestrel::host
