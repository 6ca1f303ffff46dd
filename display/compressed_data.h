// What the Zlib and ZRLE decoders share: each encoding's one inflate stream,
// opened at its first rectangle and kept, never reset, for the whole
// connection (the server's deflater runs on across rectangles as well), and
// the end of the session when that stream cannot go on.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "rfb/inflated_reader.h"

namespace kestrel {

struct Program;
class ServerStream;

// Reads the 32-bit length before a rectangle's compressed data and returns
// the reader of that data through the encoding's stream (opened at its first
// use; none to be had ends the session, as a failed stream does).
InflatedReader start_compressed(Program& p, ServerStream& in, std::uint16_t& stream,
                                BytesView encoding);

// Hands the rest of the rectangle's compressed data to the inflater (see
// InflatedReader::finish); a stream that failed, now or before, ends the
// session.
void finish_compressed(Program& p, InflatedReader& reader, BytesView encoding);

// Closes the connection and, on the text screen, says in one line why the
// encoding's data could not be inflated; exit code 1. Whatever the server
// sends next belongs to the broken stream, so nothing after it could be read.
[[noreturn]] void end_on_inflate_failure(Program& p, BytesView encoding, BytesView reason);

}  // namespace kestrel
