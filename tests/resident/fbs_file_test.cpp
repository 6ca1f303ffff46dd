// The FBS 1.0 session file: what the writer puts down byte for byte, and how
// the reader walks good files and stops at bad ones.
#include "resident/fbs_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestrel::resident::fbs {
namespace {

using ByteVector = std::vector<std::uint8_t>;

ByteVector bytes_of(const std::string& s) {
  return ByteVector(s.begin(), s.end());
}

// Appends the value high byte first, the order of lengths and times in the file: 0x01020304
// becomes 1, 2, 3, 4.
void put_u32(ByteVector& v, std::uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8)
    v.push_back(static_cast<std::uint8_t>(x >> shift));
}

// A file as a test spells it: the header, then each block as length, the
// data, its padding and the time.
struct FileBuilder {
  // The header is 12 bytes, a multiple of four, which the padding in block() relies on.
  ByteVector bytes = bytes_of("FBS 001.000\n");
  FileBuilder& block(const std::string& data, std::uint32_t ms) {
    put_u32(bytes, static_cast<std::uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    // Padding goes by the size of the whole file, which equals padding the data because the
    // header, lengths and times are all multiples of four. For "ok" the size goes 12, 16, 18, is
    // padded to 20, and the time brings it to 24.
    while (bytes.size() % 4 != 0)
      bytes.push_back(0);
    put_u32(bytes, ms);
    return *this;
  }
  // Adds a bare word with no block structure around it, for files that block() cannot spell, such
  // as one with a zero length followed by more words.
  FileBuilder& raw_u32(std::uint32_t v) {
    put_u32(bytes, v);
    return *this;
  }
};

struct MemorySink final : ByteSink {
  ByteVector bytes;
  std::vector<std::size_t> writes;  // the size of each write
  bool fail = false;
  bool write(std::span<const std::uint8_t> b) override {
    // The size is noted before the failure check, so a refused write is still recorded in writes
    // while bytes stays unchanged.
    writes.push_back(b.size());
    if (fail) return false;
    bytes.insert(bytes.end(), b.begin(), b.end());
    return true;
  }
};

// Every block's data and time, as the reader gives them.
struct Played {
  std::vector<std::string> data;
  std::vector<std::uint32_t> ms;
};

// Stops when next() returns false, which happens both at a proper end and at a fault, so callers
// check fault() to tell them apart.
Played read_all(Reader& reader) {
  Played played;
  Block block;
  while (reader.next(block)) {
    // The buffer is sized from the length in the file. That relies on next() refusing a length
    // that reaches past the end, as the bad file cases require.
    std::string data(block.length, '\0');
    const std::size_t got = reader.read_data(
        block, 0, std::span(reinterpret_cast<std::uint8_t*>(data.data()), data.size()));
    EXPECT_EQ(got, block.length);
    played.data.push_back(data);
    played.ms.push_back(block.ms);
  }
  return played;
}

TEST(FbsWriter, WritesTheHeaderAndEachBlockPaddedToFourWithItsTime) {
  MemorySink sink;
  Writer writer(sink);
  ASSERT_TRUE(writer.write_header());
  ASSERT_TRUE(writer.write_block(bytes_of("RFB 003.003\n"), 0));
  ASSERT_TRUE(writer.write_block(bytes_of("abcde"), 0x01020304));
  ByteVector expected = bytes_of("FBS 001.000\n");
  put_u32(expected, 12);
  for (char c : std::string("RFB 003.003\n"))
    expected.push_back(static_cast<std::uint8_t>(c));
  put_u32(expected, 0);
  put_u32(expected, 5);
  for (char c : std::string("abcde"))
    expected.push_back(static_cast<std::uint8_t>(c));
  expected.insert(expected.end(), {0, 0, 0});
  expected.insert(expected.end(), {1, 2, 3, 4});
  EXPECT_EQ(sink.bytes, expected);
  // The header and each block reach the file whole, one write each.
  EXPECT_EQ(sink.writes, (std::vector<std::size_t>{12, 20, 16}));
}

TEST(FbsWriter, ABlockLongerThanItsBufferGoesOutInBoundedPiecesBeforeTheCallReturns) {
  MemorySink sink;
  Writer writer(sink);
  // Three full buffers and 5 bytes more, so the block cannot fit in one write and its end does not
  // fall on a buffer boundary.
  const ByteVector data(3 * Writer::buffer_size + 5, 0x5A);
  ASSERT_TRUE(writer.write_block(data, 7));
  std::size_t total = 0;
  for (const std::size_t n : sink.writes) {
    EXPECT_LE(n, Writer::buffer_size);
    total += n;
  }
  // Length word, data, padding and time. The 3 bytes of padding hold as long as buffer_size is a
  // multiple of four, since the extra 5 bytes then leave a remainder of 1.
  EXPECT_EQ(total, 4 + data.size() + 3 + 4);
  // Read back behind a header of its own.
  ByteVector file = bytes_of("FBS 001.000\n");
  // No write_header() call was made above, so the sink starts at the block's length word and the
  // reader needs a header put in front.
  file.insert(file.end(), sink.bytes.begin(), sink.bytes.end());
  MemorySource whole(file);
  Reader reader(whole);
  ASSERT_TRUE(reader.open());
  const Played played = read_all(reader);
  ASSERT_EQ(played.data.size(), 1u);
  EXPECT_EQ(played.data[0], std::string(data.size(), 0x5A));
  EXPECT_EQ(played.ms[0], 7u);
}

TEST(FbsWriter, AFailedWriteStopsTheWriterForGood) {
  MemorySink sink;
  Writer writer(sink);
  sink.fail = true;
  EXPECT_FALSE(writer.write_block(bytes_of("abc"), 1));
  // The sink works again from here, so the second refusal can only come from the writer
  // remembering the first. The empty sink at the end shows that "def" was not passed on.
  sink.fail = false;
  EXPECT_FALSE(writer.write_block(bytes_of("def"), 2));
  EXPECT_FALSE(writer.good());
  EXPECT_TRUE(sink.bytes.empty());
}

TEST(FbsReader, ReadsBackWhatTheWriterWroteForEveryPadding) {
  MemorySink sink;
  Writer writer(sink);
  writer.write_header();
  // Lengths 1 to 5 need 3, 2, 1, 0 and 3 bytes of padding, and the last block is a longer one that
  // needs none.
  const std::vector<std::string> blocks = {"a",    "ab",    "abc",
                                           "abcd", "abcde", std::string(4096, 'x')};
  for (std::size_t i = 0; i < blocks.size(); ++i)
    writer.write_block(bytes_of(blocks[i]), static_cast<std::uint32_t>(10 * i));
  MemorySource source(sink.bytes);
  Reader reader(source);
  ASSERT_TRUE(reader.open());
  const Played played = read_all(reader);
  EXPECT_EQ(played.data, blocks);
  EXPECT_EQ(played.ms, (std::vector<std::uint32_t>{0, 10, 20, 30, 40, 50}));
  EXPECT_EQ(reader.fault(), Fault::none);
}

TEST(FbsReader, ABlockIsReadInPiecesFromAnyOffset) {
  FileBuilder file;
  file.block("0123456789", 5);
  MemorySource source(file.bytes);
  Reader reader(source);
  ASSERT_TRUE(reader.open());
  Block block;
  ASSERT_TRUE(reader.next(block));
  std::uint8_t piece[4];
  // Four bytes are asked for at offset 8 of 10, so only 2 come back. The block's two padding bytes
  // follow in the file and must not be counted as data.
  ASSERT_EQ(reader.read_data(block, 8, piece), 2u);
  EXPECT_EQ(piece[0], '8');
  EXPECT_EQ(piece[1], '9');
  // An offset equal to the length is allowed and yields nothing.
  EXPECT_EQ(reader.read_data(block, 10, piece), 0u);
}

TEST(FbsReader, AZeroLengthBlockEndsTheDataWhateverFollowsIt) {
  FileBuilder file;
  // The zero length is followed by a time and then a well-formed block, which the reader would
  // return if it carried on past the end mark.
  file.block("one", 1).raw_u32(0).raw_u32(2).block("never", 3);
  MemorySource source(file.bytes);
  Reader reader(source);
  ASSERT_TRUE(reader.open());
  const Played played = read_all(reader);
  EXPECT_EQ(played.data, (std::vector<std::string>{"one"}));
  EXPECT_EQ(reader.fault(), Fault::none);
}

TEST(FbsReader, TakesEveryMinorVersionOfFbsOne) {
  for (const std::string header : {"FBS 001.000\n", "FBS 001.001\n", "FBS 001.002\n"}) {
    ByteVector bytes = bytes_of(header);
    MemorySource source(bytes);
    Reader reader(source);
    EXPECT_TRUE(reader.open()) << header;
    Block block;
    // The file ends right after the header, on a block boundary, so this is an ordinary end with
    // no blocks and not a fault.
    EXPECT_FALSE(reader.next(block));
    EXPECT_EQ(reader.fault(), Fault::none) << header;
  }
}

struct BadFile {
  const char* what;
  ByteVector bytes;
  Fault fault;
  std::size_t blocks_before;  // good blocks read before the fault
  // Where the faulty block begins, at its length word, and not where the bytes ran out; 0 for a
  // bad header.
  std::uint64_t offset;
};

class FbsReaderBadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(FbsReaderBadFiles, PlaysWhatComesBeforeTheFaultAndNamesItInOneLine) {
  const BadFile& c = GetParam();
  MemorySource source(c.bytes);
  Reader reader(source);
  Played played;
  // When open() fails nothing is played, which matches the blocks_before of 0 in the header cases.
  if (reader.open()) played = read_all(reader);
  EXPECT_EQ(reader.fault(), c.fault) << c.what;
  EXPECT_EQ(played.data.size(), c.blocks_before) << c.what;
  EXPECT_EQ(reader.fault_offset(), c.offset) << c.what;
  const std::string line = reader.fault_line("s.fbs");
  EXPECT_EQ(line.rfind("s.fbs", 0), 0u) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  // Once faulted it stays so.
  Block block;
  // This holds after a failed open() as well as after a fault between blocks.
  EXPECT_FALSE(reader.next(block));
}

// Puts raw words after the header without checking or padding them, so a length can promise more
// than the file holds.
ByteVector with_header(std::initializer_list<std::uint32_t> words, const std::string& header) {
  ByteVector v = bytes_of(header);
  for (auto w : words)
    put_u32(v, w);
  return v;
}

// The missing time case has its length at 12 and data at 16, and ends at 20 where the time should
// start, yet the fault is reported at 12. The two huge lengths both round up to 2^32, which is 0
// in 32 bits, so a reader that padded in 32-bit arithmetic would take them for tiny blocks. In the
// last case block "a" fills bytes 12 to 23, so the block with the earlier time starts at 24.
INSTANTIATE_TEST_SUITE_P(
    Cases, FbsReaderBadFiles,
    ::testing::Values(
        // The header
        BadFile{"an empty file", {}, Fault::not_fbs, 0, 0},
        BadFile{"a header cut short", bytes_of("FBS 001.00"), Fault::not_fbs, 0, 0},
        BadFile{"FBS 2", bytes_of("FBS 002.000\n"), Fault::not_fbs, 0, 0},
        BadFile{"an RFB stream", bytes_of("RFB 003.003\n"), Fault::not_fbs, 0, 0},
        BadFile{"letters for digits", bytes_of("FBS 001.0a0\n"), Fault::not_fbs, 0, 0},
        BadFile{"no line feed", bytes_of("FBS 001.000 "), Fault::not_fbs, 0, 0},
        // Lengths
        BadFile{"a length cut short",
                [] {
                  // The good block ends at 24, and the two bytes added next are only half a length
                  // word.
                  ByteVector v = FileBuilder().block("ok", 1).bytes;
                  v.insert(v.end(), {0, 0});
                  return v;
                }(),
                Fault::cut_short, 1, 24},
        BadFile{"data beyond the file", with_header({100, 0}, "FBS 001.000\n"), Fault::cut_short, 0,
                12},
        BadFile{"a time missing", with_header({4, 0x41424344}, "FBS 001.000\n"), Fault::cut_short,
                0, 12},
        BadFile{"a length of 2^32 - 1", with_header({0xFFFFFFFF, 0, 0}, "FBS 001.000\n"),
                Fault::cut_short, 0, 12},
        BadFile{"a length of 2^32 - 3", with_header({0xFFFFFFFD, 0, 0}, "FBS 001.000\n"),
                Fault::cut_short, 0, 12},
        // Times
        BadFile{"a time going back", FileBuilder().block("a", 100).block("b", 99).bytes,
                Fault::time_goes_back, 1, 24}));

TEST(FbsReader, EqualTimesAreNoFault) {
  FileBuilder file;
  // Times may repeat but not fall: 5 after 5 plays, while 99 after 100 is a fault in the cases
  // above.
  file.block("a", 5).block("b", 5);
  MemorySource source(file.bytes);
  Reader reader(source);
  ASSERT_TRUE(reader.open());
  EXPECT_EQ(read_all(reader).data.size(), 2u);
  EXPECT_EQ(reader.fault(), Fault::none);
}

}  // namespace
}  // namespace kestrel::resident::fbs
