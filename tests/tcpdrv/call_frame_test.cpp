// The call frame: make_word, the housekeeping call, the time-out
// and detection with the DriverInfo it copies.
#include <gtest/gtest.h>

#include "tcpdrv/driver_client.h"
#include "tests/fakes/fake_driver.h"
#include "tests/tcpdrv/driver_script.h"

namespace kestrel {
namespace {

using testing::blocks_sent;
using testing::RecordingPlatform;
using testing::ScriptedDriver;
using testing::vectors_used;

// The last case also fixes the result as unsigned: a signed 16-bit word would compare as -1, not
// as 0xFFFF. The unequal pairs would catch swapped arguments, since 0x13 and 0x04 would then give
// 0x0413.
TEST(MakeWord, PutsTheFirstArgumentHigh) {
  EXPECT_EQ(make_word(0x00, 0xFF), 0x00FF);
  EXPECT_EQ(make_word(0x10, 0x01), 0x1001);
  EXPECT_EQ(make_word(0x13, 0x04), 0x1304);
  EXPECT_EQ(make_word(0xFF, 0xFF), 0xFFFF);
}

// --- set_timeout over its whole domain ---------------------------------------

// Written apart from the implementation: integer arithmetic only.
int timeout_reference(int seconds) {
  // Multiplying before dividing means there is one truncation, at the end: 5 * 182 = 910 gives 91,
  // and 1 * 182 = 182 gives 18. The largest product used, 1800 * 182 = 327600, needs int, as it is
  // far beyond 16 bits.
  return seconds * 182 / 10;
}

TEST(SetTimeout, EqualsSecondsTimes182Over10ForEverySecondOfItsDomain) {
  testing::FakePlatform platform;
  Program p{platform};
  // The domain ends at 1800 because its result, 32760, is the last one that fits a signed 16-bit
  // value with a maximum of 32767.
  for (int seconds = 0; seconds <= 1800; ++seconds) {
    set_timeout(p, static_cast<std::int16_t>(seconds));
    ASSERT_EQ(p.driver.timeout_ticks, timeout_reference(seconds)) << "seconds=" << seconds;
  }
  // Setting the time-out only computes and stores a number; the driver learns of it later, through
  // the dx of a call that carries it.
  EXPECT_TRUE(platform.interrupts.empty());
}

TEST(SetTimeout, NamedValues) {
  testing::FakePlatform platform;
  Program p{platform};
  EXPECT_EQ(p.driver.timeout_ticks, 0) << "0 until set";
  // One Program takes all the values in turn, and the closing 0 follows 32760, so it also shows
  // that a time-out can be set back to zero. The fraction is cut off, not rounded up: 15 s is
  // exactly 273, while 2 s is 36.4 and becomes 36.
  for (auto [seconds, ticks] :
       {std::pair{1, 18}, {2, 36}, {5, 91}, {15, 273}, {1800, 32760}, {0, 0}}) {
    set_timeout(p, static_cast<std::int16_t>(seconds));
    EXPECT_EQ(p.driver.timeout_ticks, ticks) << "seconds=" << seconds;
  }
}

TEST(SetTimeout, BeyondTheSigned16BitResultIsAnOverflow) {
  // Not passed by the program; 1801 s would be 32778 ticks.
  testing::FakePlatform platform;
  Program p{platform};
  // Both halves store 91 ticks first, so that an overflowing call has an old value to leave alone.
  // The second half needs its own platform because the first one's already holds the "Overflow"
  // fault, and the last check wants none.
  set_timeout(p, 5);
  EXPECT_THROW(set_timeout(p, 1801), ProgramEnd);
  EXPECT_EQ(platform.fault, "Overflow");

  testing::FakePlatform platform2;
  Program q{platform2};
  q.keyboard.skip_faults = true;
  set_timeout(q, 5);
  set_timeout(q, 1801);
  EXPECT_EQ(q.driver.timeout_ticks, 91) << "the abandoned step leaves the old value";
  EXPECT_FALSE(platform2.fault.has_value());
}

// --- driver_poll ----------------------------------------------------------------

TEST(DriverPoll, WritesOnlyAxAndDxAndRecordsTheReplysCode) {
  testing::FakePlatform platform;
  ScriptedDriver driver(platform);
  Program p{platform};
  driver.then(RegisterBlock{});  // detection answers ax 0
  // The poll makes no call until a detection has succeeded, so this has to come first. It also
  // takes entry 0 of the interrupt list, which is why the poll is looked up at entry 1.
  ASSERT_EQ(driver_detect(p, 0x61), 1);
  // A different number in each word makes a cleared, swapped or overwritten word show up in the
  // comparison below.
  p.driver.input_block = RegisterBlock{
      .ax = 1, .bx = 2, .cx = 3, .dx = 4, .bp = 5, .si = 6, .di = 7, .flags = 8, .ds = 9, .es = 10};
  // The dx of this reply has both bytes set, so that recording the whole word, or its high byte
  // 0xAB, would not pass for the code 6.
  driver.then(RegisterBlock{.ax = 0x7777, .dx = 0xAB06});
  driver_poll(p);
  ASSERT_EQ(platform.interrupts.size(), 2u);
  EXPECT_EQ(platform.interrupts[1].first, 0x61);
  EXPECT_EQ(platform.interrupts[1].second, (RegisterBlock{.ax = 0x0200,
                                                          .bx = 2,
                                                          .cx = 3,
                                                          .dx = 0,
                                                          .bp = 5,
                                                          .si = 6,
                                                          .di = 7,
                                                          .flags = 8,
                                                          .ds = 9,
                                                          .es = 10}));
  EXPECT_EQ(p.driver.last_error, 6);
  // The reply is stored whole, in a block apart from input_block, so it does not leak into the
  // words sent by the next call.
  EXPECT_EQ(p.driver.output_block, (RegisterBlock{.ax = 0x7777, .dx = 0xAB06}));
}

// --- driver_detect ----------------------------------------------------------------

constexpr std::uint16_t record_segment = 0xC000;

// A configuration record at seg:off whose bytes +0..+31 are 0x40 + n (with a
// few chosen to show sign and order), followed by the given text bytes.
void write_record(testing::FakePlatform& platform, std::uint16_t off, const Bytes& text) {
  platform.memory.segment(record_segment);
  // Each of these bytes tells its own offset, so a field assembled from the wrong place or in the
  // wrong order gives a recognisable value: bytes +0 to +3 read as a little-endian long are
  // 0x43424140.
  for (int n = 0; n < 32; ++n) {
    platform.memory.write(record_segment, static_cast<std::uint16_t>(off + n),
                          static_cast<std::uint8_t>(0x40 + n));
  }
  // The text starts at +32, right after the fixed part. The cast cuts the offset to 16 bits, so a
  // record near the end of the segment goes on at offset 0 instead of running into the next
  // segment.
  for (std::size_t i = 0; i < text.size(); ++i) {
    platform.memory.write(record_segment, static_cast<std::uint16_t>(off + 32 + i),
                          static_cast<std::uint8_t>(text[i]));
  }
}

// A reply that counts as a detected driver: ax is 0 and es:di points at the configuration record.
// The low byte of dx becomes last_error.
RegisterBlock detected(std::uint16_t di, std::uint16_t dx = 0) {
  return RegisterBlock{.ax = 0, .dx = dx, .di = di, .es = record_segment};
}

TEST(DriverDetect, VectorZeroProbes0x61AndSendsOnlyAx) {
  RecordingPlatform platform;
  ScriptedDriver driver(platform);
  Program p{platform};
  write_record(platform, 0x0100, "X\xFF");
  driver.then(detected(0x0100, 0x0203));
  EXPECT_EQ(driver_detect(p, 0), 1);
  EXPECT_EQ(vectors_used(platform), (std::vector<int>{0x61}));
  // The request goes out from a fresh input block, so the words other than ax are 0. The
  // comparison covers the whole block and would catch a stray write to one of them.
  EXPECT_EQ(blocks_sent(platform), (std::vector<RegisterBlock>{{.ax = 0x00FF}}));
  EXPECT_EQ(p.driver.driver_vector, 0x61);
  EXPECT_EQ(p.driver.driver_present, 1);
  EXPECT_EQ(p.driver.last_error, 3) << "low byte of the output dx";
  EXPECT_EQ(p.driver.output_block, detected(0x0100, 0x0203));
}

TEST(DriverDetect, AnotherVectorIsUsedByEveryLaterCall) {
  testing::FakePlatform platform;
  ScriptedDriver driver(platform, 0x60);
  Program p{platform};
  driver.then(RegisterBlock{});
  EXPECT_EQ(driver_detect(p, 0x60), 1);
  tcp_status(p, 1);
  driver_poll(p);
  // Three entries are the detection, the status call and the poll. Neither later call is given a
  // vector; both take the one that the successful detection stored.
  EXPECT_EQ(vectors_used(platform), (std::vector<int>{0x60, 0x60, 0x60}));
  EXPECT_EQ(p.driver.driver_vector, 0x60);
}

TEST(DriverDetect, ReadsEachRecordByteOnceInOffsetOrderWithinTheSegment) {
  RecordingPlatform platform;
  ScriptedDriver driver(platform);
  Program p{platform};
  // The record starts 20 bytes before the segment's end: offsets wrap to 0.
  const std::uint16_t di = 0xFFEC;
  write_record(platform, di, "ab\xFF");
  driver.then(detected(di));
  ASSERT_EQ(driver_detect(p, 0x61), 1);

  std::vector<std::pair<std::uint16_t, std::uint16_t>> expected;
  // The list leaves out +24, +25, +30 and +31, which detection skips. The last three entries are
  // the text: 'a', 'b' and the 0xFF that ends it, after which reading stops.
  for (int n : {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                16, 17, 18, 19, 20, 21, 22, 23, 26, 27, 28, 29, 32, 33, 34}) {
    expected.emplace_back(record_segment, static_cast<std::uint16_t>(di + n));
  }
  EXPECT_EQ(platform.far_reads, expected);
  EXPECT_EQ(platform.far_reads[20].second, 0x0000) << "+20 wrapped to offset 0";
}

TEST(DriverDetect, AssemblesTheFieldsLittleEndianAndSigned) {
  testing::FakePlatform platform;
  ScriptedDriver driver(platform);
  Program p{platform};
  const std::uint16_t di = 0x0200;
  write_record(platform, di, "Driver 1.0\xFF");
  auto put = [&](int n, std::uint8_t v) {
    platform.memory.write(record_segment, static_cast<std::uint16_t>(di + n), v);
  };
  // Offset +3 is the top byte of the first long, so 0xF0 there sets its sign bit: 40 41 42 F0
  // becomes 0xF0424140. In the same way +21 and +27 are the high bytes of the words at +20 and
  // +26.
  put(3, 0xF0);   // info_long_0 negative
  put(21, 0x80);  // info_word_20 negative
  put(22, 0xFE);  // single bytes 0-255
  put(23, 0x07);
  put(27, 0xFF);
  driver.then(detected(di));
  ASSERT_EQ(driver_detect(p, 0x61), 1);
  const DriverInfo& info = p.driver.info;
  EXPECT_EQ(info.info_long_0, static_cast<std::int32_t>(0xF0424140u));
  EXPECT_EQ(info.info_long_4, 0x47464544);
  EXPECT_EQ(info.info_long_8, 0x4B4A4948);
  EXPECT_EQ(info.info_long_12, 0x4F4E4D4C);
  EXPECT_EQ(info.info_long_16, 0x53525150);
  EXPECT_EQ(info.info_word_20, static_cast<std::int16_t>(0x8054));
  EXPECT_EQ(info.info_byte_22, 0xFE);
  EXPECT_EQ(info.info_byte_23, 0x07);
  EXPECT_EQ(info.info_word_26, static_cast<std::int16_t>(0xFF5A));
  EXPECT_EQ(info.info_word_28, 0x5D5C);
  EXPECT_EQ(info.info_text_length, 10);
  const Bytes text(info.info_text.begin(), info.info_text.end());
  // The text field is 256 bytes wide whatever the text's length; here 10 bytes of text are
  // followed by 246 blanks.
  EXPECT_EQ(text, "Driver 1.0" + Bytes(246, ' '));
}

struct TextCase {
  const char* name;
  Bytes text_bytes;  // from +32
  int length;
  Bytes text;  // before blank-filling
};

TEST(DriverDetect, TextEndsAtTheFirstFF) {
  // 255 is the longest text that can be recognised, because its 0xFF is then the last of the 256
  // bytes looked at.
  const Bytes long_text(255, 'q');
  // Two literals need care when edited. "abc\xFF" is split from "defg" because d, e and f are hex
  // digits and would be taken into the escape. The bytes beginning with \0 are given an explicit
  // length, as a plain C string would end at once.
  const TextCase cases[] = {
      {"FF at +32", "\xFF", 0, ""},
      {"FF at +35 and +40",
       "abc\xFF"
       "defg\xFF",
       3, "abc"},
      {"255 bytes then FF", long_text + "\xFF", 255, long_text},
      {"bytes 0 and 0xFE are text", Bytes("\0\xFE\xFF", 3), 2, Bytes("\0\xFE", 2)},
  };
  for (const TextCase& c : cases) {
    testing::FakePlatform platform;
    ScriptedDriver driver(platform);
    Program p{platform};
    write_record(platform, 0x0300, c.text_bytes);
    driver.then(detected(0x0300));
    ASSERT_EQ(driver_detect(p, 0x61), 1) << c.name;
    EXPECT_EQ(p.driver.info.info_text_length, c.length) << c.name;
    const Bytes text(p.driver.info.info_text.begin(), p.driver.info.info_text.end());
    EXPECT_EQ(text, c.text + Bytes(256 - c.text.size(), ' ')) << c.name;
  }
}

TEST(DriverDetect, WithoutFFAmong256TextBytesTheTextKeepsItsValue) {
  RecordingPlatform platform;
  ScriptedDriver driver(platform);
  Program p{platform};
  write_record(platform, 0x0100, "first\xFF");
  write_record(platform, 0x0800, Bytes(300, 'z'));
  driver.then(detected(0x0100)).then(detected(0x0800));
  ASSERT_EQ(driver_detect(p, 0x61), 1);
  // Dropping the first detection's reads leaves only the second's to count. Its 28 fixed bytes are
  // +0 to +23 and +26 to +29.
  platform.far_reads.clear();
  ASSERT_EQ(driver_detect(p, 0x61), 1);
  EXPECT_EQ(p.driver.info.info_text_length, 5);
  EXPECT_EQ(Bytes(p.driver.info.info_text.begin(), p.driver.info.info_text.begin() + 6), "first ");
  EXPECT_EQ(p.driver.info.info_long_0, 0x43424140) << "the other fields are read again";
  EXPECT_EQ(platform.far_reads.size(), 28u + 256u) << "all 256 text bytes looked at, no more";
}

TEST(DriverDetect, FailureKeepsLastErrorVectorAndInfo) {
  testing::FakePlatform platform;
  ScriptedDriver driver(platform, 0x61);
  Program p{platform};
  write_record(platform, 0x0100, "kept\xFF");
  driver.then(detected(0x0100, 0x0004));
  ASSERT_EQ(driver_detect(p, 0x61), 1);
  const DriverInfo before = p.driver.info;

  // A second detection, at another vector that answers ax 1 and dl 9.
  ScriptedDriver other(platform, 0x62);
  // The code 9 and the record offset 0x0800 differ from those of the first reply, so that anything
  // taken over from this refused one would be noticed.
  other.then(RegisterBlock{.ax = 1, .dx = 0x0009, .di = 0x0800, .es = record_segment});
  EXPECT_EQ(driver_detect(p, 0x62), 0);
  // The present flag is the one piece of the earlier detection that a failure takes back. The
  // vector stays at 0x61, so a stored vector alone does not mean that a driver is present.
  EXPECT_EQ(p.driver.driver_present, 0);
  EXPECT_EQ(p.driver.driver_vector, 0x61);
  EXPECT_EQ(p.driver.last_error, 4) << "the failed detection records nothing";
  EXPECT_EQ(p.driver.info.info_text_length, before.info_text_length);
  EXPECT_EQ(p.driver.info.info_text, before.info_text);
  EXPECT_EQ(p.driver.info.info_long_0, before.info_long_0);
  EXPECT_EQ(p.driver.output_block.ax, 1) << "the reply itself is kept";
}

TEST(DriverDetect, AnEmptyVectorReturnsTheRegistersUnchangedAndCountsAsNoDriver) {
  testing::FakePlatform platform;  // nothing behind 0x61
  Program p{platform};
  p.driver.last_error = 42;
  EXPECT_EQ(driver_detect(p, 0), 0);
  EXPECT_EQ(platform.interrupts.size(), 1u);
  EXPECT_EQ(platform.interrupts[0].first, 0x61);
  // This is the request's own ax coming back. Success is signalled by ax 0, so a request value
  // other than 0 lets an unanswered interrupt be told from a driver's reply.
  EXPECT_EQ(p.driver.output_block.ax, 0x00FF);
  EXPECT_EQ(p.driver.driver_present, 0);
  EXPECT_EQ(p.driver.driver_vector, 0);
  EXPECT_EQ(p.driver.last_error, 42);
}

TEST(DriverDetect, WithTheFakeDriverReadsItsName) {
  testing::FakePlatform platform;
  testing::FakeDriver driver(platform);
  Program p{platform};
  ASSERT_EQ(driver_detect(p, 0), 1);
  EXPECT_EQ(p.driver.info.info_text_length, 15);
  EXPECT_EQ(Bytes(p.driver.info.info_text.begin(), p.driver.info.info_text.begin() + 15),
            "Fake TCP driver");
}

}  // namespace
}  // namespace kestrel
