// The platform's deflate streams: data given in pieces and taken out through
// buffers of any size inflates back to itself and ends where finish says;
// handles are small, reused and bounded in number.
#include "host/zlib_deflaters.h"

#include <gtest/gtest.h>

#include <string>

#include "host/zlib_streams.h"

namespace kestrel::host {
namespace {

std::span<const std::uint8_t> bytes_of(BytesView b) {
  return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()};
}

Bytes sample(std::size_t n) {
  Bytes out;
  unsigned x = 7;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    out += static_cast<char>(x >> 24);  // next to nothing to gain: output larger than input
    if (x & 0x100) out.append(30, 'z');
  }
  out.resize(n);
  return out;
}

// Deflates input offered in_step bytes at a time through out_step bytes of
// room; finish with the last piece. Returns the stream and whether it ended.
std::pair<Bytes, bool> deflate_all(ZlibDeflaters& z, std::uint16_t h, BytesView input,
                                   std::size_t in_step, std::size_t out_step) {
  Bytes out;
  std::string room(out_step, '\0');
  for (int calls = 0; calls < 10000000; ++calls) {
    const BytesView offered = input.substr(0, in_step);
    const bool last = offered.size() == input.size();
    const DeflateResult r = z.deflate(
        h, bytes_of(offered), {reinterpret_cast<std::uint8_t*>(room.data()), room.size()}, last);
    EXPECT_LE(r.consumed, offered.size());
    EXPECT_LE(r.produced, room.size());
    EXPECT_FALSE(r.failed);
    out.append(room.data(), r.produced);
    input.remove_prefix(r.consumed);
    if (r.ended) return {out, true};
    if (r.failed) break;
  }
  return {out, false};
}

Bytes inflate_whole(BytesView stream) {
  ZlibStreams inflaters;
  const std::uint16_t h = inflaters.open();
  std::string out(stream.size() * 40 + 64, '\0');
  const InflateResult r = inflaters.inflate(
      h, bytes_of(stream), {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
  EXPECT_EQ(r.status, InflateStatus::ended);
  EXPECT_EQ(r.consumed, stream.size()) << "nothing after the stream's end";
  out.resize(r.produced);
  return out;
}

TEST(ZlibDeflaters, AnyPiecesThroughAnyBufferInflateBackToTheData) {
  const Bytes data = sample(200000);
  struct Case {
    std::size_t in_step, out_step;
  };
  for (const Case c : {Case{data.size(), 1 << 20}, Case{1, 4096}, Case{7, 1}, Case{65536, 13},
                       Case{data.size(), 1}}) {
    ZlibDeflaters z;
    const std::uint16_t h = z.open();
    const auto [stream, ended] = deflate_all(z, h, data, c.in_step, c.out_step);
    ASSERT_TRUE(ended) << c.in_step << " in, " << c.out_step << " out";
    EXPECT_EQ(inflate_whole(stream), data) << c.in_step << " in, " << c.out_step << " out";
  }
}

TEST(ZlibDeflaters, TheEndComesOnlyWithFinishAndNothingFollowsIt) {
  ZlibDeflaters z;
  const std::uint16_t h = z.open();
  std::string room(1024, '\0');
  const std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(room.data()), room.size());
  Bytes stream;
  DeflateResult r = z.deflate(h, bytes_of("some text"), out, false);
  EXPECT_EQ(r.consumed, 9u);
  EXPECT_FALSE(r.ended);
  stream.append(room.data(), r.produced);
  r = z.deflate(h, {}, out, true);  // the end with nothing more
  EXPECT_TRUE(r.ended);
  stream.append(room.data(), r.produced);
  EXPECT_EQ(inflate_whole(stream), "some text");
  r = z.deflate(h, bytes_of("more"), out, true);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.consumed, 0u);
  EXPECT_EQ(r.produced, 0u);
}

TEST(ZlibDeflaters, HandlesAreNonZeroReusedAndBounded) {
  ZlibDeflaters z;
  std::vector<std::uint16_t> handles;
  for (std::size_t i = 0; i < ZlibDeflaters::max_streams; ++i)
    handles.push_back(z.open());
  for (const std::uint16_t h : handles)
    EXPECT_NE(h, 0);
  EXPECT_EQ(z.open(), 0) << "no more than max_streams at once";
  z.close(handles[1]);
  EXPECT_EQ(z.open(), handles[1]);
  std::uint8_t byte = 0;
  EXPECT_TRUE(z.deflate(0, {}, {&byte, 1}, true).failed);
  EXPECT_TRUE(z.deflate(999, {}, {&byte, 1}, true).failed);
}

}  // namespace
}  // namespace kestrel::host
