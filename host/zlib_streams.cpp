/*
 * Decompresses data piece by piece on zlib streams that callers name by handle. inflate runs until
 * the output is full, the stream ends or fails, or no more progress is possible, and reports how
 * much it consumed and produced. An ended or failed state sticks to the stream and answers later
 * calls until reset clears it.
 */
#include "host/zlib_streams.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace kestrel::host {

struct ZlibStreams::Stream {
  z_stream z{};
  InflateStatus state = InflateStatus::ok;
  std::string reason;  // why it failed, kept for every later call

  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { inflateEnd(&z); }

  void fail(const char* why) {
    state = InflateStatus::failed;
    reason = why;
  }
};

ZlibStreams::ZlibStreams() = default;
ZlibStreams::~ZlibStreams() = default;

std::uint16_t ZlibStreams::open() {
  if (streams_.full()) return 0;
  auto stream = std::make_unique<Stream>();
  // The zeroed z_stream selects zlib's own allocator. On failure the Stream is destroyed here and
  // 0, which names no stream, is returned.
  if (inflateInit(&stream->z) != Z_OK) return 0;
  return streams_.add(std::move(stream));
}

InflateResult ZlibStreams::inflate(std::uint16_t handle, std::span<const std::uint8_t> input,
                                   std::span<std::uint8_t> output) {
  InflateResult result;
  Stream* s = streams_.find(handle);
  if (s == nullptr) {
    result.status = InflateStatus::failed;
    result.reason = "no such stream";
    return result;
  }
  // After the end nothing more is consumed, so bytes that follow the compressed data stay with the
  // caller.
  if (s->state != InflateStatus::ok) {
    result.status = s->state;
    result.reason = s->reason;
    return result;
  }
  // zlib counts in unsigned int; larger spans are taken a piece at a time.
  while (s->state == InflateStatus::ok && result.produced < output.size()) {
    const std::size_t in_chunk = std::min<std::size_t>(input.size() - result.consumed, UINT_MAX);
    const std::size_t out_chunk = std::min<std::size_t>(output.size() - result.produced, UINT_MAX);
    s->z.next_in = const_cast<Bytef*>(input.data() + result.consumed);
    s->z.avail_in = static_cast<uInt>(in_chunk);
    s->z.next_out = output.data() + result.produced;
    s->z.avail_out = static_cast<uInt>(out_chunk);
    const int rc = ::inflate(&s->z, Z_SYNC_FLUSH);
    const std::size_t took = in_chunk - s->z.avail_in;
    const std::size_t gave = out_chunk - s->z.avail_out;
    result.consumed += took;
    result.produced += gave;
    switch (rc) {
      case Z_OK:
        break;
      case Z_STREAM_END:
        s->state = InflateStatus::ended;
        break;
      case Z_BUF_ERROR:  // no progress was possible: input used up
        break;
      case Z_NEED_DICT:
        s->fail("the data asks for a preset dictionary");
        break;
      case Z_MEM_ERROR:
        s->fail("out of memory");
        break;
      case Z_DATA_ERROR:
        s->fail(s->z.msg != nullptr ? s->z.msg : "the data is corrupt");
        break;
      default:
        s->fail("the stream is in a bad state");
        break;
    }
    // Without this, input that runs out before the output is full would loop for ever on
    // Z_BUF_ERROR.
    if (took == 0 && gave == 0) break;
  }
  result.status = s->state;
  if (s->state == InflateStatus::failed) result.reason = s->reason;
  return result;
}

void ZlibStreams::reset(std::uint16_t handle) {
  Stream* s = streams_.find(handle);
  if (s == nullptr) return;
  // Keeps the handle and the stream's memory but forgets the history, so the next input must begin
  // with a new zlib header.
  inflateReset(&s->z);
  s->state = InflateStatus::ok;
  s->reason.clear();
}

void ZlibStreams::close(std::uint16_t handle) {
  // The handle must not be used afterwards: the next open may give the same number to another
  // stream.
  streams_.remove(handle);
}

}  // namespace kestrel::host
