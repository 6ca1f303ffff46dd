// receive_buffer: server bytes received and not yet consumed. Appended at its
// end, consumed from its front. Its bound comes from the readers' rule: they
// read only while 16000 bytes or fewer wait, and one read adds at most 4096.
// Removing from the front moves no bytes; the live bytes slide back to the
// start of the storage only when an append would not fit behind them. The
// storage is a few times the bound, so that a buffer kept near the reading
// threshold (a long Raw update) slides on about one read in eleven, not on
// nearly every one.
//
// Handlers read fields through the checked readers below, after the wait for
// bytes (rfb/incoming.h) has made sure that the message's bytes are here. A
// read past what is buffered is a handler's bug, a forgotten wait, which would
// otherwise show as a silently wrong picture: in the debug and sanitizer
// builds (KESTREL_CHECKED_READS) it stops the program at once with a message;
// in a release build the missing bytes read as 0 and nothing outside the
// buffer is ever touched.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/types.h"

namespace kestrel {

inline constexpr std::size_t read_threshold = 16000;  // read while size() <= this
inline constexpr std::size_t receive_buffer_bound = read_threshold + receive_area_size;
inline constexpr std::size_t receive_buffer_storage = 65536;
static_assert(receive_buffer_storage >= receive_buffer_bound);

class ReceiveBuffer {
 public:
  std::size_t size() const { return end_ - begin_; }
  bool empty() const { return begin_ == end_; }
  // Everything buffered; for searching and for the traffic dump.
  BytesView view() const {
    return BytesView(reinterpret_cast<const char*>(storage_.data()) + begin_, size());
  }

  // --- Reading in place: the bytes stay buffered ------------------------------
  // Byte i from the front.
  std::uint8_t operator[](std::size_t i) const {
    if (!has(i, 1)) return missing(i + 1);
    return storage_[begin_ + i];
  }
  // Big-endian 16 and 32 bits at byte i from the front.
  std::uint16_t u16_at(std::size_t i) const {
    if (!has(i, 2)) return missing(i + 2);
    const std::uint8_t* b = storage_.data() + begin_ + i;
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
  }
  std::uint32_t u32_at(std::size_t i) const {
    if (!has(i, 4)) return missing(i + 4);
    const std::uint8_t* b = storage_.data() + begin_ + i;
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
  }
  // n bytes from byte i on, valid until the next append.
  BytesView view(std::size_t i, std::size_t n) const {
    if (!has(i, n)) {
      missing(i + n);
      return view().substr(std::min(i, size()), n);
    }
    return BytesView(reinterpret_cast<const char*>(storage_.data()) + begin_ + i, n);
  }
  // The first n bytes, for code that walks them itself (a row of pixels).
  const std::uint8_t* data(std::size_t n) const {
    if (n > size()) missing(n);
    return storage_.data() + begin_;
  }

  // --- Consuming readers: each takes its bytes off the front ------------------
  std::uint8_t u8() {
    const std::uint8_t v = (*this)[0];
    remove(1);
    return v;
  }
  std::uint16_t u16() {
    const std::uint16_t v = u16_at(0);
    remove(2);
    return v;
  }
  std::uint32_t u32() {
    const std::uint32_t v = u32_at(0);
    remove(4);
    return v;
  }
  // Skips n bytes that must be buffered (padding, a field nobody needs).
  void skip(std::size_t n) {
    if (n > size()) missing(n);
    remove(n);
  }

  // Appends bytes. The readers' rule keeps the total within the bound; the
  // assertion catches a reader that forgot it, and release builds keep only
  // what fits rather than write out of bounds.
  void append(BytesView bytes) {
    assert(size() + bytes.size() <= receive_buffer_bound);
    std::size_t n = bytes.size();
    if (n > receive_buffer_bound - size()) n = receive_buffer_bound - size();
    if (n == 0) return;  // an empty read may carry no storage at all
    if (end_ + n > storage_.size()) {
      std::memmove(storage_.data(), storage_.data() + begin_, size());
      end_ -= begin_;
      begin_ = 0;
    }
    std::memcpy(storage_.data() + end_, bytes.data(), n);
    end_ += n;
  }

  // Cuts n bytes off the front; more than it holds leaves it empty. Unlike
  // skip this is no read: the protocol allows it to cut past the end.
  void remove(std::size_t n) {
    if (n >= size()) {
      begin_ = end_ = 0;
    } else {
      begin_ += n;
    }
  }

  void clear() { begin_ = end_ = 0; }

 private:
  bool has(std::size_t i, std::size_t n) const { return i <= size() && n <= size() - i; }

  // A read that needed `needed` bytes where fewer were buffered.
  std::uint8_t missing(std::size_t needed) const {
#ifdef KESTREL_CHECKED_READS
    std::fprintf(stderr,
                 "receive buffer: a read needed %zu bytes but only %zu are buffered "
                 "(a handler read before waiting for its bytes)\n",
                 needed, size());
    std::abort();
#else
    (void)needed;
    return 0;
#endif
  }

  std::array<std::uint8_t, receive_buffer_storage> storage_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace kestrel
