// One rectangle of a compressed encoding, decoded on its own over the fake
// platform and driver, then a second one of the same encoding on the same
// stream. The first byte picks how:
//   bit 0: ZRLE (else Zlib)     bit 1: "/COLOR"     bit 2: a status line
//   bit 3: a panned view        bit 4: faults skipped (a key was sent)
//   bit 5: the payload is the compressed data itself (else it is deflated here)
//   bit 6: the inflater gives at most 7 bytes a call
//   bit 7: a played recording's wide pixels, in the format the input's size
//          picks (size % 4): 16-bit little-endian; 32-bit of depth 24 with
//          the colours in the low three bytes, little-endian, or in the high
//          three, big-endian (3-byte CPIXELs); 32-bit of depth 32
// Then x, y, width and height as 16-bit big-endian fields, then the payload:
// what the rectangle's data inflates to (ZRLE tiles, Zlib pixels), or, with
// bit 5, its zlib bytes. The server's bytes reach the driver in pieces whose
// sizes come from the payload's length; the connection closes once they are read.
#include <cstddef>
#include <cstdint>

#include "display/decoders.h"
#include "display/pixel_mapping.h"
#include "display/server_messages.h"
#include "display/surface.h"
#include "rfb/incoming.h"
#include "rfb/messages.h"
#include "tests/fakes/deflater.h"
#include "tests/fakes/rfb_fixtures.h"

namespace {

using kestrel::Bytes;
using kestrel::BytesView;
using kestrel::testing::Wire;

void decode(kestrel::Program& p, const kestrel::Decoder& d, std::int32_t x, std::int32_t y,
            std::int32_t width, std::int32_t height) {
  const kestrel::RectangleHeader header{x,      y,          width,
                                        height, d.encoding, static_cast<std::uint8_t>(d.encoding)};
  kestrel::ServerStream in(p);
  kestrel::Surface out(p);
  d.decode(header, in, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  const std::uint8_t mode = data[0];
  auto field = [&](std::size_t i) { return static_cast<std::int32_t>(data[i] << 8 | data[i + 1]); };
  const std::int32_t x = field(1), y = field(3), width = field(5), height = field(7);
  const BytesView payload(reinterpret_cast<const char*>(data + 9), size - 9);
  const std::int32_t number = mode & 1 ? kestrel::encoding::zrle : kestrel::encoding::zlib;

  kestrel::testing::Harness h;
  kestrel::Program& p = h.p;
  h.detect();
  p.session.connection_handle = h.driver.handle;
  kestrel::SessionState& s = p.session;
  s.framebuffer_width = 96;
  s.framebuffer_height = 80;
  s.viewport_width = 96;
  s.viewport_height = 80;
  s.status_line_height = mode & 4 ? 16 : 0;
  s.true_colour = (mode & 2) != 0;
  s.raw_pixel_divisor = 17.0f;
  if (mode & 8) {
    s.panning = true;
    s.view_x = 20;
    s.view_y = 10;
    s.viewport_width = 40;
    s.viewport_height = 30;
  }
  p.keyboard.skip_faults = (mode & 16) != 0;
  h.platform.inflate_step = mode & 64 ? 7 : 0;
  if (mode & 128) {
    // bits, big endian, true colour, maxima, shifts, depth
    const kestrel::PixelFormatFields formats[] = {
        {16, false, true, 31, 63, 31, 11, 5, 0, 16},
        {32, false, true, 255, 255, 255, 16, 8, 0, 24},
        {32, true, true, 255, 255, 255, 24, 16, 8, 24},
        {32, false, true, 255, 255, 255, 16, 8, 0, 32},
    };
    p.display.follows_played_format = true;
    p.display.played_format = formats[size % 4];
  }
  kestrel::choose_pixel_mapping(p);

  kestrel::testing::Deflater deflater;
  const Bytes compressed = mode & 32 ? Bytes(payload) : deflater.piece(payload);
  const Bytes next = mode & 32 ? Bytes() : deflater.piece(mode & 1 ? "\x01\x7F" : "\x7F");
  const Bytes stream = Wire{}
                           .u32(static_cast<std::uint32_t>(compressed.size()))
                           .text(compressed)
                           .u32(static_cast<std::uint32_t>(next.size()))
                           .text(next);
  h.driver.serve_in_pieces(stream, 1 + payload.size() % 5000);
  h.driver.close_when_drained = true;
  const kestrel::Decoder* d = kestrel::find_decoder(number);
  try {
    decode(p, *d, x, y, width, height);
    decode(p, *d, 0, 0, 1, 1);
  } catch (const kestrel::ProgramEnd&) {
  }
  return 0;
}
