// The receive buffer's readers: what they take, and that a read past what is
// buffered stops the program in the builds that check reads.
#include "program/receive_buffer.h"

#include <gtest/gtest.h>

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
