// receive_buffer: server bytes received and not yet consumed. Appended at its
// end, consumed from its front. Its bound comes from the readers' rule: they
// read only while 16000 bytes or fewer wait, and one read adds at most 4096.
// Removing from the front moves no bytes; the live bytes slide back to the
// start of the storage only when an append would not fit behind them. The
// storage is a few times the bound, so that a buffer kept near the reading
// threshold (a long Raw update) slides on about one read in eleven, not on
// nearly every one.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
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
  std::uint8_t operator[](std::size_t i) const { return storage_[begin_ + i]; }
  BytesView view() const {
    return BytesView(reinterpret_cast<const char*>(storage_.data()) + begin_, size());
  }
  const std::uint8_t* data() const { return storage_.data() + begin_; }

  // Appends bytes. The readers' rule keeps the total within the bound; the
  // assertion catches a reader that forgot it, and release builds keep only
  // what fits rather than write out of bounds.
  void append(BytesView bytes) {
    assert(size() + bytes.size() <= receive_buffer_bound);
    std::size_t n = bytes.size();
    if (n > receive_buffer_bound - size()) n = receive_buffer_bound - size();
    if (end_ + n > storage_.size()) {
      std::memmove(storage_.data(), storage_.data() + begin_, size());
      end_ -= begin_;
      begin_ = 0;
    }
    std::memcpy(storage_.data() + end_, bytes.data(), n);
    end_ += n;
  }

  // Cuts n bytes off the front; more than it holds leaves it empty.
  void remove(std::size_t n) {
    if (n >= size()) {
      begin_ = end_ = 0;
    } else {
      begin_ += n;
    }
  }

  void clear() { begin_ = end_ = 0; }

 private:
  std::array<std::uint8_t, receive_buffer_storage> storage_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace kestrel
