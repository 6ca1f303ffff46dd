// Arbitrary server bytes, in pieces chosen by the input, through the
// handshake and the running state over the fake platform. The first byte
// picks the mode, the second seeds the piece sizes; the rest is the stream.
//   bit 0: a key is typed first, so faults are skipped rather than reported
//   bit 1: "/INFO"     bit 2: "/DEBUG"
//   bit 3: the handshake is played first and the stream starts in the running state
//   bit 4: "/PASSWORD", answered with a typed password
//   bit 5: a password saved before the start, given without a prompt
//   bit 6: "/ENCODINGS /RESIZE": CopyRect, Hextile, Zlib, ZRLE and the
//          pseudo-encodings (Cursor among them), and a SetDesktopSize request;
//          and "/CLIP" with a host clipboard: cut text in both forms
//   bit 7: "/KEYS", a view that pans over a desktop larger than the screen
#include <cstddef>
#include <cstdint>

#include "session/main_loop.h"
#include "session/startup.h"
#include "tests/fakes/rfb_fixtures.h"

namespace {

using kestrel::Bytes;
using kestrel::BytesView;

void serve_in_chosen_pieces(kestrel::testing::FakeDriver& driver, BytesView stream,
                            std::uint32_t seed) {
  std::uint32_t state = seed * 2654435761u + 1;
  while (!stream.empty()) {
    state = state * 1103515245u + 12345u;
    const std::size_t size = 1 + (state >> 16) % (seed % 2 ? 7 : 5000);
    driver.serve(stream.substr(0, size));
    stream.remove_prefix(std::min(size, stream.size()));
    if (state & 0x100) driver.serve("");  // an empty read between pieces
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t seed = data[1];
  const BytesView stream(reinterpret_cast<const char*>(data + 2), size - 2);

  kestrel::testing::Harness h;
  h.platform.clock_step = 8.0f;  // the 15-second wait ends after three readings
  h.platform.tail = Bytes(mode & 2 ? "/INFO" : "") + (mode & 4 ? "/DEBUG" : "") +
                    (mode & 16 ? "/PASSWORD" : "") + (mode & 128 ? "/KEYS" : "");
  if (mode & 64) {
    h.p.settings.switches.set_value("/ENCODINGS", "");
    h.platform.tail += "/RESIZE/CLIP";
    h.platform.clipboard = true;
    h.platform.host_copies = {"copied on the host\n\xE2\x82\xAC"};
  }
  h.platform.passwords = {"typed"};
  if (mode & 32) h.platform.saved_password = "saved";
  if (mode & 8) {
    h.run_handshake();
    h.driver.on_write = nullptr;
  } else {
    kestrel::start_up(h.p);
  }
  if (mode & 1) h.platform.keys = {"k"};
  serve_in_chosen_pieces(h.driver, stream, seed);
  h.driver.close_when_drained = true;
  try {
    kestrel::main_loop(h.p);
  } catch (const kestrel::ProgramEnd&) {
  }
  return 0;
}
