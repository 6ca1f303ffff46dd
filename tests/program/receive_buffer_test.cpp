// The receive buffer's readers: what they take, and that a read past what is
// buffered stops the program in the builds that check reads.
#include "program/receive_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrel {
namespace {

ReceiveBuffer holding(BytesView bytes) {
  ReceiveBuffer b;
  b.append(bytes);
  return b;
}

TEST(ReceiveBuffer, ReadersTakeBigEndianFieldsOffTheFront) {
  ReceiveBuffer b = holding(Bytes("\x01\x80\x02\xFF\xFE\xFD\xFC\x07rest", 12));
  EXPECT_EQ(b.u8(), 0x01);
  EXPECT_EQ(b.u16(), 0x8002);
  EXPECT_EQ(b.u32(), 0xFFFEFDFCu);
  b.skip(1);
  EXPECT_EQ(b.size(), 4u);
  EXPECT_EQ(b.view(0, 4), "rest");
  EXPECT_EQ(b.u16_at(2), 0x7374);
  EXPECT_EQ(b.size(), 4u) << "reading in place consumes nothing";
}

TEST(ReceiveBuffer, RemovingPastTheEndIsNoReadAndLeavesItEmpty) {
  ReceiveBuffer b = holding("abc");
  b.remove(12);
  EXPECT_TRUE(b.empty());
}

// A buffer holding `message` whose front lies `at` bytes into its ring (the
// bytes before it were appended and removed in reads of at most 4096).
ReceiveBuffer message_at(std::size_t at, BytesView message) {
  ReceiveBuffer b;
  b.append("x");  // one byte stays, so that the buffer never empties and starts over
  for (std::size_t front = 0; front < at;) {
    const std::size_t n = std::min<std::size_t>(at - front, 4096);
    b.append(Bytes(n, 'x'));
    b.remove(n);
    front += n;
  }
  b.append(message);
  b.remove(1);
  return b;
}

// Wherever the message starts, near the end of the storage or across it,
// every reader sees the same bytes; a row taken in runs is the message.
TEST(ReceiveBuffer, EveryReaderReadsTheSameWhereverTheRingWraps) {
  Bytes message;
  for (int i = 0; i < 300; ++i)
    message += static_cast<char>(i * 7 + 1);
  for (std::size_t at = receive_buffer_storage - 310; at <= receive_buffer_storage + 5; ++at) {
    ReceiveBuffer b = message_at(at, message);
    ASSERT_EQ(b.size(), message.size()) << at;
    for (std::size_t i = 0; i + 4 <= message.size(); ++i) {
      ASSERT_EQ(b[i], byte_at(message, i)) << at << " " << i;
      ASSERT_EQ(b.u16_at(i), byte_at(message, i) << 8 | byte_at(message, i + 1)) << at << " " << i;
      ASSERT_EQ(b.u32_at(i) & 0xFF, byte_at(message, i + 3)) << at << " " << i;
    }
    ASSERT_LE(b.run(), b.size());
    ASSERT_GE(b.run(), std::min<std::size_t>(b.size(), 64)) << "a tile row is always in one piece";
    Bytes in_runs;
    for (ReceiveBuffer c = b; !c.empty();) {
      const std::size_t n = c.run();
      in_runs.append(reinterpret_cast<const char*>(c.data(n)), n);
      c.remove(n);
    }
    EXPECT_EQ(in_runs, message) << at;
    EXPECT_EQ(b.view(1, 250), message.substr(1, 250)) << at;
    EXPECT_EQ(b.view(), message) << at;
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(b.data(300)), 300), message) << at;
    EXPECT_EQ(b.u8(), byte_at(message, 0));
  }
}

#ifdef KESTREL_CHECKED_READS
// Each reader, asked for one byte more than is buffered. Any of these in a
// handler means it read before waiting for its bytes.
TEST(ReceiveBufferDeathTest, EveryReaderStopsOneBytePastWhatIsBuffered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* const message = "only . are buffered";
  EXPECT_DEATH(holding("").u8(), message);
  EXPECT_DEATH(holding("a").u16(), message);
  EXPECT_DEATH(holding("abc").u32(), message);
  EXPECT_DEATH(holding("abc").skip(4), message);
  EXPECT_DEATH(holding("abc")[3], message);
  EXPECT_DEATH(holding("abcde").u16_at(4), message);
  EXPECT_DEATH(holding("abcde").u32_at(2), message);
  EXPECT_DEATH(holding("abc").view(1, 3), message);
  EXPECT_DEATH(holding("abc").data(4), message);
}
#endif

}  // namespace
}  // namespace kestrel
