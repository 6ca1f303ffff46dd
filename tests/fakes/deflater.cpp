/*
 * Compresses test data through one zlib stream per Deflater, each call carrying on from the state
 * the last one left, so pieces must be inflated in the order they were made.
 */
#include "tests/fakes/deflater.h"

#include <zlib.h>

#include <stdexcept>

namespace kestrel::testing {

struct Deflater::State {
  z_stream z{};
  ~State() { deflateEnd(&z); }
};

Deflater::Deflater(int level) : state_(std::make_unique<State>()) {
  if (deflateInit(&state_->z, level) != Z_OK) throw std::runtime_error("deflateInit");
}

// Defined here because unique_ptr needs the complete State to delete it.
Deflater::~Deflater() = default;

namespace {

Bytes run(z_stream& z, BytesView data, int flush) {
  Bytes out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  char chunk[16384];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    const int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate");
    out.append(chunk, sizeof chunk - z.avail_out);
    // Room left in the chunk shows that deflate has no output pending; a full chunk needs another
    // pass even when all input is taken.
    if (rc == Z_STREAM_END || (z.avail_in == 0 && z.avail_out != 0)) break;
  }
  return out;
}

}  // namespace

Bytes Deflater::piece(BytesView data) {
  return run(state_->z, data, Z_SYNC_FLUSH);
}

Bytes Deflater::end() {
  return run(state_->z, {}, Z_FINISH);
}

Bytes zlib_compress(BytesView data, int level) {
  Deflater d(level);
  Bytes out = d.piece(data);
  return out + d.end();
}

}  // namespace kestrel::testing
