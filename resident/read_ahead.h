// The emulated driver's own store of received bytes for one connection: the
// socket is read up to 64 KiB at a time into it, and the program's reads (4096
// bytes each) are served from it, so a stream pouring in costs one system
// call per sixteen reads rather than one or more per read. Bounded by its
// size: it is filled only once it is empty, and whatever the peer sends
// beyond it waits in the host's socket as before.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace kestrel::resident {

class ReadAhead {
 public:
  static constexpr std::size_t capacity = 65536;

  std::size_t size() const { return end_ - begin_; }
  bool empty() const { return begin_ == end_; }

  // Moves up to into.size() held bytes, oldest first, into `into`; returns
  // how many.
  std::size_t take(std::span<std::uint8_t> into) {
    const std::size_t n = std::min(into.size(), size());
    if (n > 0) std::memcpy(into.data(), storage_.get() + begin_, n);
    begin_ += n;
    if (begin_ == end_) begin_ = end_ = 0;
    return n;
  }

  // Room for one receive; only while empty, so it is always the whole store.
  std::span<std::uint8_t> space() {
    if (!storage_) storage_ = std::make_unique<std::uint8_t[]>(capacity);
    return {storage_.get() + end_, capacity - end_};
  }
  // n bytes were received into space().
  void filled(std::size_t n) { end_ += n; }

 private:
  std::unique_ptr<std::uint8_t[]> storage_;  // made at the first receive
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace kestrel::resident
