/*
 * Writes and reads FBS session files through abstract sinks and sources, so the format code does
 * not depend on where the bytes lie. On the writing side everything passes through one fixed
 * buffer that is emptied at the end of the header and of each block, and the first failed write
 * stops later output. On the reading side open() checks the header, next() walks from block to
 * block, and read_data() fetches bytes of a block next() gave. The end of the data or a fault is
 * final: next() returns false from then on.
 */
#include "resident/fbs_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrel::resident::fbs {

namespace {

constexpr std::string_view header_prefix = "FBS 001.";

// Rounds up to a multiple of 4: 5 gives 8, 8 stays 8. In 32 bits 0xFFFFFFFF would wrap to 0
// instead of giving 0x100000000.
std::uint64_t padded(std::uint64_t length) {
  return (length + 3) / 4 * 4;
}

}  // namespace

bool is_fbs_1_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < header_size) return false;
  for (std::size_t i = 0; i < header_prefix.size(); ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(header_prefix[i])) return false;
  }
  for (std::size_t i = header_prefix.size(); i < header_size - 1; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return false;
  }
  return bytes[header_size - 1] == '\n';
}

bool FdSink::write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, since retrying it could loop for ever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Writer::flush() {
  // After a failure the held bytes are dropped, so the sink never gets later data behind a gap.
  if (held_ > 0 && good_) good_ = sink_.write(std::span(buffer_.data(), held_));
  held_ = 0;
}

void Writer::put(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty() && good_) {
    // The buffer is emptied only when more bytes need room. A block of 20000 bytes thus reaches
    // the sink as 8192, 8192 and 3624 bytes: 4 of length, 20000 of data, no padding and 4 of time.
    if (held_ == buffer_.size()) flush();
    const std::size_t n = std::min(bytes.size(), buffer_.size() - held_);
    std::memcpy(buffer_.data() + held_, bytes.data(), n);
    held_ += n;
    bytes = bytes.subspan(n);
  }
}

void Writer::put_u32(std::uint32_t v) {
  const std::array<std::uint8_t, 4> b{
      static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
      static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  put(b);
}

bool Writer::write_header() {
  put(std::span(reinterpret_cast<const std::uint8_t*>(version_1_0.data()), version_1_0.size()));
  flush();
  return good_;
}

// The length field holds the unpadded size, from which the reader works out the padding again.
// Empty data would write a length of 0, which Reader::next() takes as the end of the file's data.
bool Writer::write_block(std::span<const std::uint8_t> data, std::uint32_t ms) {
  put_u32(static_cast<std::uint32_t>(data.size()));
  put(data);
  static constexpr std::array<std::uint8_t, 3> zeros{};
  put(std::span(zeros.data(), static_cast<std::size_t>(padded(data.size()) - data.size())));
  put_u32(ms);
  flush();
  return good_;
}

std::size_t FdSource::read_at(std::uint64_t offset, std::span<std::uint8_t> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n =
        ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Stops at the end of the file or on an error and returns what was read so far; callers detect
    // trouble by the short count.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> into) {
  // Must come before the subtraction below, which would wrap for an offset past the end.
  if (offset >= bytes_.size()) return 0;
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), bytes_.size() - offset));
  std::memcpy(into.data(), bytes_.data() + offset, n);
  return n;
}

// Returns false so that callers can record a fault and leave in one statement.
bool Reader::fail(Fault fault, std::uint64_t offset) {
  fault_ = fault;
  fault_offset_ = offset;
  ended_ = true;
  return false;
}

bool Reader::read_u32(std::uint64_t offset, std::uint32_t& v) {
  std::array<std::uint8_t, 4> b{};
  if (source_.read_at(offset, b) != b.size()) return false;
  v = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
      static_cast<std::uint32_t>(b[2]) << 8 | b[3];
  return true;
}

bool Reader::open() {
  std::array<std::uint8_t, header_size> header{};
  const std::size_t got = source_.read_at(0, header);
  if (!is_fbs_1_header(std::span(header.data(), got))) return fail(Fault::not_fbs, 0);
  return true;
}

bool Reader::next(Block& block) {
  if (ended_) return false;
  const std::uint64_t size = source_.size();
  const std::uint64_t at = position_;
  if (at >= size) {
    ended_ = true;
    return false;
  }
  std::uint32_t length = 0;
  if (!read_u32(at, length)) return fail(Fault::cut_short, at);
  if (length == 0) {
    ended_ = true;
    return false;
  }
  // 64 bits: a length near 2^32 padded and added to an offset must not wrap.
  const std::uint64_t data_offset = at + 4;
  // With a block at 12 and a length of 5, the data starts at 16, the time at 24 and the next block
  // at 28.
  const std::uint64_t time_offset = data_offset + padded(length);
  std::uint32_t ms = 0;
  if (time_offset + 4 > size || !read_u32(time_offset, ms)) return fail(Fault::cut_short, at);
  // Equal times are allowed; only a smaller one is a fault.
  if (ms < last_ms_) {
    earlier_ms_ = last_ms_;
    later_ms_ = ms;
    return fail(Fault::time_goes_back, at);
  }
  last_ms_ = ms;
  // Moves on only after every check has passed, so position_ never points past a faulty block.
  position_ = time_offset + 4;
  block = {data_offset, length, ms};
  return true;
}

std::size_t Reader::read_data(const Block& block, std::uint32_t from,
                              std::span<std::uint8_t> into) {
  if (from >= block.length) return 0;
  // Held to the block's own length, so padding and the time field are never handed out as data.
  const std::size_t n = std::min<std::size_t>(into.size(), block.length - from);
  return source_.read_at(block.data_offset + from, into.first(n));
}

std::string Reader::fault_line(std::string_view file_name) const {
  const std::string name(file_name);
  switch (fault_) {
    case Fault::none:
      break;
    case Fault::not_fbs:
      return name + " is not an FBS 1.x session file.";
    case Fault::cut_short:
      return name + " is cut short inside the block at byte " + std::to_string(fault_offset_) + ".";
    case Fault::time_goes_back:
      return name + ": the block at byte " + std::to_string(fault_offset_) +
             " goes back in time (" + std::to_string(later_ms_) + " ms after " +
             std::to_string(earlier_ms_) + " ms).";
  }
  return {};
}

}  // namespace kestrel::resident::fbs
