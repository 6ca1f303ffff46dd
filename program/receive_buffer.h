// receive_buffer: server bytes received and not yet consumed. Appended at its
// end, consumed from its front. Its bound comes from the readers' rule: they
// read only while 16000 bytes or fewer wait, and one read adds at most 4096.
//
// The bytes lie in a ring: removing from the front moves nothing, and an
// append that reaches the end of the storage goes on at its start, so that no
// byte is ever moved to make room (a long Raw update keeps the buffer near
// the reading threshold, and sliding its live bytes back would copy them
// again every few reads). The first bytes of the storage are repeated past
// its end, so that any stretch of up to contiguous_reach bytes reads as one
// piece wherever it starts; a longer stretch that wraps is made whole, by
// turning the ring, only when a reader asks for it in one piece (the
// handshake's texts, the traffic dump). Drawing takes a row in as many pieces
// as lie one after the other (run()).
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
// The ring's size, a power of two, and how many of its first bytes are
// repeated past its end.
inline constexpr std::size_t receive_buffer_storage = 32768;
inline constexpr std::size_t contiguous_reach = 64;
static_assert(receive_buffer_storage >= receive_buffer_bound);
static_assert((receive_buffer_storage & (receive_buffer_storage - 1)) == 0);

class ReceiveBuffer {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Everything buffered; for searching and for the traffic dump.
  BytesView view() const { return text(0, size_); }
  // How many bytes from the front lie one after the other in memory (all of
  // them but for a ring that wraps): what data() gives without turning it.
  std::size_t run() const {
    return std::min(size_, receive_buffer_storage + contiguous_reach - begin_);
  }

  // --- Reading in place: the bytes stay buffered ------------------------------
  // Byte i from the front.
  std::uint8_t operator[](std::size_t i) const {
    if (!has(i, 1)) return missing(i + 1);
    return storage_[(begin_ + i) & mask];
  }
  // Big-endian 16 and 32 bits at byte i from the front.
  std::uint16_t u16_at(std::size_t i) const {
    if (!has(i, 2)) return missing(i + 2);
    const std::uint8_t* b = near(i);
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
  }
  std::uint32_t u32_at(std::size_t i) const {
    if (!has(i, 4)) return missing(i + 4);
    const std::uint8_t* b = near(i);
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
  }
  // n bytes from byte i on, valid until the next append.
  BytesView view(std::size_t i, std::size_t n) const {
    if (!has(i, n)) {
      missing(i + n);
      i = std::min(i, size_);
      n = std::min(n, size_ - i);
    }
    return text(i, n);
  }
  // The first n bytes in one piece, for code that walks them itself (a tile
  // row of pixels); valid until the next append. No more than run() of them
  // unless the ring may be turned.
  const std::uint8_t* data(std::size_t n) const {
    if (n > size_) missing(n);
    if (n > run()) make_whole();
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
    if (n > size_) missing(n);
    remove(n);
  }

  // Appends bytes. The readers' rule keeps the total within the bound; the
  // assertion catches a reader that forgot it, and release builds keep only
  // what fits rather than write out of bounds.
  void append(BytesView bytes) {
    assert(size_ + bytes.size() <= receive_buffer_bound);
    std::size_t n = bytes.size();
    if (n > receive_buffer_bound - size_) n = receive_buffer_bound - size_;
    if (n == 0) return;  // an empty read may carry no storage at all
    const auto* from = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t at = (begin_ + size_) & mask;
    const std::size_t first = std::min(n, receive_buffer_storage - at);
    std::memcpy(storage_.data() + at, from, first);
    if (first < n) std::memcpy(storage_.data(), from + first, n - first);
    // What went into the first bytes of the ring shows past its end too.
    if (at < contiguous_reach || first < n) repeat_start();
    size_ += n;
  }

  // Cuts n bytes off the front; more than it holds leaves it empty. Unlike
  // skip this is no read: the protocol allows it to cut past the end.
  void remove(std::size_t n) {
    if (n >= size_) {
      clear();
    } else {
      begin_ = (begin_ + n) & mask;
      size_ -= n;
    }
  }

  // An empty ring starts again at the start of its storage, so that a buffer
  // that is drained between reads never wraps.
  void clear() { begin_ = size_ = 0; }

 private:
  static constexpr std::size_t mask = receive_buffer_storage - 1;

  bool has(std::size_t i, std::size_t n) const { return i <= size_ && n <= size_ - i; }

  // Byte i from the front and those after it, up to contiguous_reach of
  // them in one piece.
  const std::uint8_t* near(std::size_t i) const { return storage_.data() + ((begin_ + i) & mask); }

  // n bytes from byte i on as text, in one piece.
  BytesView text(std::size_t i, std::size_t n) const {
    if (n == 0) return {};
    if (i + n > run()) make_whole();
    return BytesView(reinterpret_cast<const char*>(storage_.data()) + begin_ + i, n);
  }

  void repeat_start() const {
    std::memcpy(storage_.data() + receive_buffer_storage, storage_.data(), contiguous_reach);
  }

  // Turns the ring so that its bytes start at the start of the storage.
  // Logically the buffer is unchanged; a reader that wants a long stretch in
  // one piece pays for it, and only when it wraps.
  void make_whole() const {
    std::rotate(storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(begin_),
                storage_.begin() + receive_buffer_storage);
    begin_ = 0;
    repeat_start();
  }

  // A read that needed `needed` bytes where fewer were buffered.
  std::uint8_t missing(std::size_t needed) const {
#ifdef KESTREL_CHECKED_READS
    std::fprintf(stderr,
                 "receive buffer: a read needed %zu bytes but only %zu are buffered "
                 "(a handler read before waiting for its bytes)\n",
                 needed, size_);
    std::abort();
#else
    (void)needed;
    return 0;
#endif
  }

  // Turning the ring for a reader changes where the bytes lie, never what
  // they are: hence mutable under the const readers.
  mutable std::array<std::uint8_t, receive_buffer_storage + contiguous_reach> storage_{};
  mutable std::size_t begin_ = 0;
  std::size_t size_ = 0;
};

}  // namespace kestrel
