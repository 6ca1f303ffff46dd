// FBS 1.0, the session file of rfbproxy and of TightVNC's Java viewer and
// player: the 12 bytes "FBS 001.000\n", then blocks of what the server sent,
// each a 4-byte big-endian length N, the N bytes padded with zeros to a
// multiple of 4, and a 4-byte big-endian time in milliseconds since the
// connection opened.
//
// The writer keeps at most one buffer's worth in memory and hands every whole
// block on at once, so a writer killed between blocks leaves a file that plays
// up to its last block. The reader walks a file of any length by offsets,
// reading no more than it is asked for, and checks each block against the
// file's size before anything of it is used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrel::resident::fbs {

inline constexpr std::string_view version_1_0 = "FBS 001.000\n";
inline constexpr std::size_t header_size = 12;

// Whether the bytes begin with the header of some FBS 1.x file: "FBS 001.",
// three digits and a line feed.
bool is_fbs_1_header(std::span<const std::uint8_t> bytes);

// Where written bytes go (a file, or memory in tests).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // All of the bytes, or false.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

// A file open for writing, by its descriptor (not owned).
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write(std::span<const std::uint8_t> bytes) override;

 private:
  int fd_;
};

class Writer {
 public:
  // The most bytes held before they go to the sink.
  static constexpr std::size_t buffer_size = 8192;

  explicit Writer(ByteSink& sink) : sink_(sink) {}

  // The file's header; first of all.
  bool write_header();
  // One block of data received ms after the connection opened; it reaches
  // the sink whole before this returns, however long it is.
  bool write_block(std::span<const std::uint8_t> data, std::uint32_t ms);
  // False once any write has failed; nothing is written after that.
  bool good() const { return good_; }

 private:
  void put(std::span<const std::uint8_t> bytes);
  void put_u32(std::uint32_t v);
  void flush();

  ByteSink& sink_;
  std::array<std::uint8_t, buffer_size> buffer_{};
  std::size_t held_ = 0;
  bool good_ = true;
};

// What the reader reads from: bytes at an offset of something of known size.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to into.size() bytes from offset; fewer only at the end or on an error.
  virtual std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
};

// A regular file by its descriptor (not owned), read with pread.
class FdSource final : public ByteSource {
 public:
  FdSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t size() const override { return size_; }
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> into) override;

 private:
  int fd_;
  std::uint64_t size_;
};

// Bytes in memory, for tests and the fuzzer.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> into) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

struct Block {
  std::uint64_t data_offset = 0;  // in the file
  std::uint32_t length = 0;
  std::uint32_t ms = 0;
};

// Why a file stops being readable.
enum class Fault {
  none,
  not_fbs,         // no FBS 1.x header
  cut_short,       // a block goes on past the file's end
  time_goes_back,  // a block's time is earlier than the one before
};

class Reader {
 public:
  explicit Reader(ByteSource& source) : source_(source) {}

  // Checks the header; false (fault not_fbs) when it is not FBS 1.x.
  bool open();
  // The next block, true; false at the end of the data (the file's end, or a
  // block of length 0, the end marker some writers leave) or at a fault.
  bool next(Block& block);
  // Up to into.size() bytes of a block's data from `from` on.
  std::size_t read_data(const Block& block, std::uint32_t from, std::span<std::uint8_t> into);

  Fault fault() const { return fault_; }
  // Where the fault lies, as a byte offset in the file.
  std::uint64_t fault_offset() const { return fault_offset_; }
  // One line that says what is wrong (no line end), for a file of that name.
  std::string fault_line(std::string_view file_name) const;

 private:
  bool fail(Fault fault, std::uint64_t offset);
  bool read_u32(std::uint64_t offset, std::uint32_t& v);

  ByteSource& source_;
  std::uint64_t position_ = header_size;  // the next block's length field
  std::uint32_t last_ms_ = 0;
  bool ended_ = false;
  Fault fault_ = Fault::none;
  std::uint64_t fault_offset_ = 0;
  std::uint32_t earlier_ms_ = 0;  // for a time that goes back: the time before
  std::uint32_t later_ms_ = 0;
};

}  // namespace kestrel::resident::fbs
