// The terminal's key decoder over a paste: bytes fed at once and taken back
// as keystrokes, for 64 KiB and 1 MiB, so that the time per byte shows
// whether decoding stays linear in the length of what waits.
//   text       letters, blanks and line ends
//   sequences  the same with a cursor key's escape sequence every 16 bytes
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "host/key_decoder.h"

namespace kestrel::host {
namespace {

std::string paste(std::size_t size, bool sequences) {
  const std::string line = "The quick brown fox jumps over the lazy dog 0123456789.\r";
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) {
    if (sequences && out.size() % 16 == 0) {
      out += "\x1b[A";
    } else {
      out += line[out.size() % line.size()];
    }
  }
  out.resize(size);
  return out;
}

void decode(benchmark::State& state, bool sequences) {
  const std::string bytes = paste(static_cast<std::size_t>(state.range(0)), sequences);
  std::size_t keys = 0;
  for (auto _ : state) {
    KeyDecoder decoder;
    decoder.feed(bytes, 0);
    for (Bytes key = decoder.next(1000); !key.empty(); key = decoder.next(1000)) {
      ++keys;
    }
    benchmark::DoNotOptimize(keys);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}

BENCHMARK_CAPTURE(decode, text, false)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, sequences, true)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel::host

BENCHMARK_MAIN();
