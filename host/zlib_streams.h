// The platform's inflate streams, from zlib: a small table of z_streams
// keyed by the handles the core holds. The host platform answers its inflate
// operations with it, and so do the test and benchmark platforms, so that
// the decoders meet the same library everywhere.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kestrel::host {

// The streams behind the small handles the core holds, inflate and deflate
// alike: handle h is slot h - 1 (0 names none), a closed slot is the first
// taken again, and no more than `limit` are open at once.
template <class Stream, std::size_t limit>
class StreamTable {
 public:
  bool full() const {
    return slots_.size() >= limit &&
           std::find(slots_.begin(), slots_.end(), nullptr) == slots_.end();
  }

  // The new stream's handle; 0 when the table is full.
  std::uint16_t add(std::unique_ptr<Stream> stream) {
    auto slot = std::find(slots_.begin(), slots_.end(), nullptr);
    if (slot == slots_.end()) {
      if (slots_.size() >= limit) return 0;
      slot = slots_.insert(slots_.end(), nullptr);
    }
    *slot = std::move(stream);
    return static_cast<std::uint16_t>(slot - slots_.begin() + 1);
  }

  Stream* find(std::uint16_t handle) const {
    if (handle == 0 || handle > slots_.size()) return nullptr;
    return slots_[handle - 1u].get();
  }

  void remove(std::uint16_t handle) {
    if (find(handle) != nullptr) slots_[handle - 1u].reset();
  }

  std::size_t open_count() const {
    return static_cast<std::size_t>(
        std::count_if(slots_.begin(), slots_.end(), [](const auto& s) { return s != nullptr; }));
  }

 private:
  std::vector<std::unique_ptr<Stream>> slots_;
};

class ZlibStreams {
 public:
  // Streams open at once; the program opens a few of its own accord, none
  // because a server asked.
  static constexpr std::size_t max_streams = 16;

  ZlibStreams();
  ~ZlibStreams();
  ZlibStreams(const ZlibStreams&) = delete;
  ZlibStreams& operator=(const ZlibStreams&) = delete;

  // The four inflate operations of the platform contract, as it words them.
  std::uint16_t open();
  InflateResult inflate(std::uint16_t handle, std::span<const std::uint8_t> input,
                        std::span<std::uint8_t> output);
  void reset(std::uint16_t handle);
  void close(std::uint16_t handle);

  std::size_t open_count() const { return streams_.open_count(); }

 private:
  struct Stream;
  StreamTable<Stream, max_streams> streams_;
};

}  // namespace kestrel::host
