// The platform's deflate streams, from zlib, beside its inflate streams: a
// small table of z_streams keyed by the handles the core holds. The viewer
// compresses only what it hands the server itself (its clipboard text), one
// short-lived stream per message.
#pragma once

#include <cstdint>
#include <span>

#include "host/zlib_streams.h"
#include "platform/platform.h"

namespace kestrel::host {

class ZlibDeflaters {
 public:
  static constexpr std::size_t max_streams = 4;

  ZlibDeflaters();
  ~ZlibDeflaters();
  ZlibDeflaters(const ZlibDeflaters&) = delete;
  ZlibDeflaters& operator=(const ZlibDeflaters&) = delete;

  // The three deflate operations of the platform contract, as it words them.
  std::uint16_t open();
  DeflateResult deflate(std::uint16_t handle, std::span<const std::uint8_t> input,
                        std::span<std::uint8_t> output, bool finish);
  void close(std::uint16_t handle);

  std::size_t open_count() const { return streams_.open_count(); }

 private:
  struct Stream;
  StreamTable<Stream, max_streams> streams_;
};

}  // namespace kestrel::host
