// The rectangle decoders, one row each, keyed by encoding number. A new
// encoding is one decoder file (raw_rectangle.cpp is the one to copy) and one
// row in decoders.cpp.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct Program;
struct RectangleHeader;
class ServerStream;
class Surface;

// Reads exactly the rectangle's data after its header from the stream and
// draws it on the surface.
using DecodeRectangle = void (*)(const RectangleHeader& header, ServerStream& in, Surface& out);

struct Decoder {
  std::int32_t encoding;  // the whole signed number of the wire
  BytesView name;         // for the status line
  DecodeRectangle decode;
  // An encoding beyond the two the viewer was designed for: a session finds
  // it only when it looks encodings up by their whole numbers, which the
  // switch that announces such encodings turns on. Without it the number is
  // unknown, as it always was.
  bool announced_only = false;
  // A pseudo-encoding: its rectangle carries news, not pixels, so it writes
  // no status line and leaves the picture as it was.
  bool pseudo = false;
};

// The decoder of an encoding number, or none.
const Decoder* find_decoder(std::int32_t encoding);
// The decoder a rectangle of this session is drawn with, or none: the table
// asked with decoder_key, Raw and RRE only unless the session asked for more.
const Decoder* decoder_for(const Program& p, const RectangleHeader& header);

// The number the table is asked with for a rectangle: as the viewer was
// designed only the encoding's low byte counts (32768 and 2^31 draw as Raw);
// with whole_encoding_numbers on, the whole signed number.
std::int32_t decoder_key(const Program& p, const RectangleHeader& header);

}  // namespace kestrel
