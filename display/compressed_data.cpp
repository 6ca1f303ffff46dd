/*
 * Brackets the decoding of a rectangle's compressed data: one call reads the length and hands back
 * a reader, another finishes that reader, and a failure in either ends the program.
 */
#include "display/compressed_data.h"

#include "program/program.h"
#include "rfb/incoming.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

constexpr std::size_t length_size = 4;

}  // namespace

// A stream of 0 means not opened yet. The handle is stored through the reference, so later
// rectangles carry on with the same inflate state.
InflatedReader start_compressed(Program& p, ServerStream& in, std::uint16_t& stream,
                                BytesView encoding) {
  in.await(length_size);
  const std::uint32_t length = in.buffer().u32();
  if (stream == 0) {
    stream = p.platform.inflate_open();
    if (stream == 0) end_on_inflate_failure(p, encoding, "no inflate stream could be opened");
  }
  return InflatedReader(p, stream, length, p.display.inflating.window);
}

void finish_compressed(Program& p, InflatedReader& reader, BytesView encoding) {
  reader.finish();
  // Checked after finish, so that a failure met there is caught too.
  if (reader.failed()) end_on_inflate_failure(p, encoding, reader.reason());
}

void end_on_inflate_failure(Program& p, BytesView encoding, BytesView reason) {
  tcp_close(p, p.session.connection_handle);
  p.platform.set_text_mode();
  p.platform.set_colour(7, 0);
  p.platform.print_line("The server's " + Bytes(encoding) +
                        " data could not be inflated: " + Bytes(reason) + ". Exiting to DOS.");
  end_program(p.platform, 1);
}

}  // namespace kestrel
