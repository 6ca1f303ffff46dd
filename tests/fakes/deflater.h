// zlib data for tests, made with zlib itself: one continuous stream cut into
// pieces at sync flushes, as a VNC server sends a rectangle's data, or a
// whole stream at once.
#pragma once

#include <memory>

#include "platform/types.h"

namespace kestrel::testing {

class Deflater {
 public:
  explicit Deflater(int level = 6);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The data compressed and sync-flushed: the next piece of the stream,
  // complete in itself for an inflater that has read the pieces before it.
  Bytes piece(BytesView data);
  // The stream's end (what remains, and the checksum), for a stream that stops.
  Bytes end();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A whole zlib stream of the data, ended.
Bytes zlib_compress(BytesView data, int level = 6);

}  // namespace kestrel::testing
