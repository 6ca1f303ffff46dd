// A rectangle's compressed data read through the platform's inflater: the
// inflated bytes whatever pieces the network and the inflater give, exactly
// the rectangle's compressed bytes taken (all of them, even those the decoder
// did not need), and a stream that cannot go on said to be so.
#include "rfb/inflated_reader.h"

#include <gtest/gtest.h>

#include <array>

#include "rfb/incoming.h"
#include "tests/fakes/deflater.h"
#include "tests/fakes/rfb_fixtures.h"

namespace kestrel {
namespace {

using testing::Deflater;
using testing::Harness;

// Repeatable test data from a linear congruential generator: the same n and seed give the same
// bytes, so a test can call it again for the expected text. About one byte in seven is varied and
// the rest are 'z', which compresses well but not to almost nothing. The unsigned multiplication
// wraps by design.
Bytes sample(std::size_t n, unsigned seed) {
  Bytes out;
  unsigned x = seed;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out.push_back(static_cast<char>((x >> 16) % 7 == 0 ? (x >> 8) : 'z'));
  }
  return out;
}

struct Reader : ::testing::Test {
  Harness h;
  // Handed to the readers as their output space, so readers made in the same test share it; one
  // should be finished before the next fills it.
  std::array<std::uint8_t, inflate_window_size> window{};
  std::uint16_t stream = 0;

  void SetUp() override {
    h.run_handshake();
    stream = h.platform.inflate_open();
  }
  InflatedReader reader(std::uint64_t length) {
    return InflatedReader(h.p, stream, length, window);
  }
  // Reads n inflated bytes in requests of at most `step`.
  static Bytes read(InflatedReader& r, std::size_t n, std::size_t step) {
    // The bytes are copied out before consume gives them up. A fill of 0 ends the loop, so data
    // that runs out shows as a short result in the caller's comparison instead of looping for
    // ever.
    Bytes out;
    while (out.size() < n) {
      const std::size_t got = r.fill(std::min(step, n - out.size()));
      if (got == 0) break;
      out.append(reinterpret_cast<const char*>(r.data()), got);
      r.consume(got);
    }
    return out;
  }
};

TEST_F(Reader, GivesTheInflatedBytesHoweverTheyArriveAndTakesOnlyTheRectanglesData) {
  const Bytes data = sample(20000, 3);
  struct Case {
    std::size_t network_piece, inflate_step, read_step;
  };
  // The pieces range from single bytes to more than the whole, and each case gets a fresh harness,
  // so no stream or buffered byte carries over from the case before.
  for (const Case c :
       {Case{1, 0, 1}, Case{3, 1, 4096}, Case{4096, 7, 100}, Case{70000, 0, 16384}}) {
    Harness fresh;
    fresh.run_handshake();
    fresh.platform.inflate_step = c.inflate_step;
    Deflater d;
    const Bytes compressed = d.piece(data);
    // "NEXT" stands for whatever follows the rectangle on the wire; a reader that took more than
    // compressed.size() bytes would eat into it.
    fresh.driver.serve_in_pieces(compressed + "NEXT", c.network_piece);
    const std::uint16_t handle = fresh.platform.inflate_open();
    InflatedReader r(fresh.p, handle, compressed.size(), window);
    EXPECT_EQ(read(r, data.size(), c.read_step), data) << c.network_piece << "/" << c.inflate_step;
    r.finish();
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(fresh.platform.inflate_input[handle], compressed);
    // With one-byte pieces "NEXT" may not have arrived yet, so it is waited for before the buffer
    // is looked at.
    await_bytes(fresh.p, 4);
    EXPECT_EQ(fresh.p.session.receive_buffer.view().substr(0, 4), "NEXT")
        << "the bytes after the rectangle's data stay for the next reader";
  }
}

// Both pieces come from one Deflater and so form one continuous stream, in which the second relies
// on the inflater having seen all of the first. Reading 10 of 100000 bytes leaves most of the
// first unread; were finish to skip it instead of inflating it, the second rectangle would not
// decode.
TEST_F(Reader, FinishFeedsTheBytesTheDecoderDidNotNeedSoTheNextRectangleInflates) {
  Deflater d;
  const Bytes first = d.piece(sample(100000, 1));  // more than the decoder will ask for
  const Bytes second = d.piece("second rectangle");
  h.driver.serve(first);
  h.driver.serve(second);
  InflatedReader r1 = reader(first.size());
  EXPECT_EQ(read(r1, 10, 10), sample(100000, 1).substr(0, 10));
  r1.finish();
  EXPECT_EQ(r1.compressed_left(), 0u);
  EXPECT_EQ(h.platform.inflate_input[stream], first);

  InflatedReader r2 = reader(second.size());
  EXPECT_EQ(read(r2, 16, 16), "second rectangle");
  EXPECT_EQ(r2.fill(1), 0u) << "nothing beyond the rectangle's data";
  EXPECT_TRUE(h.p.session.receive_buffer.empty());
}

TEST_F(Reader, ABombInflatesThroughTheWindowWithoutHoldingIt) {
  // 16 MiB of zeros in about 16 KiB: inflated a window at a time and dropped.
  const Bytes zeros(16u << 20, '\0');
  Deflater d(9);
  const Bytes bomb = d.piece(zeros);
  ASSERT_LT(bomb.size(), 20000u);
  h.driver.serve_in_pieces(bomb, 4096);
  InflatedReader r = reader(bomb.size());
  // Only five bytes are asked for, which leaves finish to inflate and drop nearly all of the 16
  // MiB.
  EXPECT_EQ(read(r, 5, 5), Bytes(5, '\0'));
  r.finish();
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(h.platform.inflate_input[stream].size(), bomb.size());
}

// Asking for 100 bytes where the data inflates to 12 gives 12 and is no failure: the rectangle's
// bytes have run out, but the stream itself is sound and could go on.
TEST_F(Reader, DataThatEndsEarlyGivesWhatThereIs) {
  Deflater d;
  const Bytes compressed = d.piece("only twelve!");
  h.driver.serve(compressed);
  InflatedReader r = reader(compressed.size());
  EXPECT_EQ(r.fill(100), 12u);
  EXPECT_FALSE(r.failed());
}

TEST_F(Reader, AStreamThatCannotGoOnSaysWhy) {
  struct Case {
    const char* name;
    Bytes data;
    std::size_t length;
    const char* reason;
  };
  // A complete zlib stream, end marker included, unlike a Deflater piece. With "xyz" counted into
  // the length, three bytes are left that no inflater will take.
  const Bytes ended = testing::zlib_compress("abc");
  const std::vector<Case> cases = {
      {"not zlib", "plain text, not zlib", 20, "incorrect header check"},
      {"ended with data left", ended + "xyz", ended.size() + 3,
       "the compressed stream ended early"},
  };
  for (const Case& c : cases) {
    Harness fresh;
    fresh.run_handshake();
    fresh.driver.serve(c.data);
    InflatedReader r(fresh.p, fresh.platform.inflate_open(), c.length, window);
    // What fill gives is not checked, since a stream may yield good bytes before it fails; the
    // verdict is read after finish, which also meets errors in data not asked for.
    r.fill(100);
    r.finish();
    EXPECT_TRUE(r.failed()) << c.name;
    EXPECT_EQ(r.reason(), c.reason) << c.name;
  }
}

}  // namespace
}  // namespace kestrel
