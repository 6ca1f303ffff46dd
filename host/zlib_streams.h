// The platform's inflate streams, from zlib: a small table of z_streams
// keyed by the handles the core holds. The host platform answers its inflate
// operations with it, and so do the test and benchmark platforms, so that
// the decoders meet the same library everywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kestrel::host {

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

  std::size_t open_count() const;

 private:
  struct Stream;
  Stream* find(std::uint16_t handle);

  std::vector<std::unique_ptr<Stream>> streams_;  // handle h at index h - 1
};

}  // namespace kestrel::host
