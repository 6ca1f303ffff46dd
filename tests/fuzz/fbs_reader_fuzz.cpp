// Arbitrary bytes as a session file: the reader walks every block it accepts,
// reading each one's data in pieces, and at a fault must name it in one line.
// The same bytes go through the recorder as a server's stream, so the
// handshake it rewrites meets every kind of damage too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "resident/fbs_file.h"
#include "resident/session_recorder.h"

namespace {

using namespace kestrel::resident;

struct NullSink final : fbs::ByteSink {
  std::uint64_t total = 0;
  bool write(std::span<const std::uint8_t> bytes) override {
    total += bytes.size();
    return true;
  }
};

void read_file(std::span<const std::uint8_t> bytes) {
  fbs::MemorySource source(bytes);
  fbs::Reader reader(source);
  if (reader.open()) {
    fbs::Block block;
    std::array<std::uint8_t, 1000> piece;
    while (reader.next(block)) {
      for (std::uint32_t at = 0; at < block.length;) {
        const std::size_t got = reader.read_data(block, at, piece);
        if (got == 0) __builtin_trap();  // the reader vouched for this block
        at += static_cast<std::uint32_t>(got);
      }
    }
  }
  if (reader.fault() != fbs::Fault::none && reader.fault_line("f").empty()) __builtin_trap();
}

void record_as_server_stream(std::span<const std::uint8_t> bytes) {
  NullSink sink;
  SessionRecorder recorder(sink);
  recorder.start();
  recorder.opened(1);
  // The viewer's side of a handshake, then the server's bytes in pieces.
  static const std::uint8_t viewer[] = {'R',  'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '3',
                                        '\n', 1,   0,   0,   0,   0,   8,   8,   0,   1,   0,
                                        255,  0,   255, 0,   255, 0,   1,   0,   0,   0,   0};
  recorder.sent(1, viewer);
  const std::size_t piece = bytes.empty() ? 1 : 1 + bytes[0] % 64;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    recorder.received(1, bytes.subspan(at, std::min(piece, bytes.size() - at)));
  recorder.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  read_file(bytes);
  record_as_server_stream(bytes);
  return 0;
}
