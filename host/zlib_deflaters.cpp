/*
 * Compresses data piece by piece on zlib streams that callers name by handle. open puts a stream
 * in the table, deflate is called as often as input and output room require, and close frees it.
 * Ending and failure are kept in the stream, so later calls report them again without running
 * zlib.
 */
#include "host/zlib_deflaters.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace kestrel::host {

// zlib's internal state points back to its z_stream, so a Stream must not be copied or moved; the
// table holds it by pointer.
struct ZlibDeflaters::Stream {
  z_stream z{};
  bool ended = false;
  bool failed = false;

  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { deflateEnd(&z); }
};

ZlibDeflaters::ZlibDeflaters() = default;
// Defined here because destroying the table needs the complete Stream.
ZlibDeflaters::~ZlibDeflaters() = default;

std::uint16_t ZlibDeflaters::open() {
  if (streams_.full()) return 0;
  auto stream = std::make_unique<Stream>();
  if (deflateInit(&stream->z, Z_DEFAULT_COMPRESSION) != Z_OK) return 0;
  return streams_.add(std::move(stream));
}

DeflateResult ZlibDeflaters::deflate(std::uint16_t handle, std::span<const std::uint8_t> input,
                                     std::span<std::uint8_t> output, bool finish) {
  DeflateResult result;
  Stream* s = streams_.find(handle);
  if (s == nullptr) {
    result.failed = true;
    return result;
  }
  // zlib counts in unsigned int; larger spans are taken a piece at a time.
  while (!s->ended && !s->failed && result.produced < output.size()) {
    const std::size_t in_chunk = std::min<std::size_t>(input.size() - result.consumed, UINT_MAX);
    const std::size_t out_chunk = std::min<std::size_t>(output.size() - result.produced, UINT_MAX);
    // Z_FINISH may go only with the final piece; given earlier, it would end the stream before the
    // rest of the input.
    const bool last_input = in_chunk == input.size() - result.consumed;
    s->z.next_in = const_cast<Bytef*>(input.data() + result.consumed);
    s->z.avail_in = static_cast<uInt>(in_chunk);
    s->z.next_out = output.data() + result.produced;
    s->z.avail_out = static_cast<uInt>(out_chunk);
    const int rc = ::deflate(&s->z, finish && last_input ? Z_FINISH : Z_NO_FLUSH);
    const std::size_t took = in_chunk - s->z.avail_in;
    const std::size_t gave = out_chunk - s->z.avail_out;
    result.consumed += took;
    result.produced += gave;
    if (rc == Z_STREAM_END) {
      s->ended = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      s->failed = true;
    }
    // Once the input is used up without finish, a further turn takes and gives nothing; this ends
    // the loop although output room remains.
    if (took == 0 && gave == 0) break;
  }
  result.ended = s->ended;
  result.failed = s->failed;
  return result;
}

void ZlibDeflaters::close(std::uint16_t handle) {
  streams_.remove(handle);
}

}  // namespace kestrel::host
