/*
 * Finds the function that decodes a rectangle by searching a constant table. A session's lookup
 * takes its key from decoder_key, searches with find_decoder, then turns away a row the session
 * has not enabled.
 */
#include "display/decoders.h"

#include "display/copy_rect.h"
#include "display/cursor_shape.h"
#include "display/hextile_rectangle.h"
#include "display/raw_rectangle.h"
#include "display/rre_rectangle.h"
#include "display/server_messages.h"
#include "display/zlib_rectangle.h"
#include "display/zrle_rectangle.h"
#include "program/program.h"
#include "rfb/messages.h"

namespace kestrel {

namespace {

constexpr Decoder decoders[] = {
    {encoding::raw, "Raw", decode_raw},
    {encoding::rre, "RRE", decode_rre},
    {encoding::copy_rect, "CopyRect", decode_copy_rect, true},
    {encoding::hextile, "Hextile", decode_hextile, true},
    {encoding::zlib, "Zlib", decode_zlib, true},
    {encoding::zrle, "ZRLE", decode_zrle, true},
    {encoding::cursor, "Cursor", decode_cursor, true, true},
};

}  // namespace

const Decoder* find_decoder(std::int32_t encoding) {
  // Taken by reference, since the caller gets the address of the table's own row, which lasts as
  // long as the program.
  for (const Decoder& d : decoders) {
    if (d.encoding == encoding) return &d;
  }
  return nullptr;
}

const Decoder* decoder_for(const Program& p, const RectangleHeader& header) {
  const Decoder* d = find_decoder(decoder_key(p, header));
  // The search alone does not keep these rows out: with whole numbers off, 261 has the low byte 5
  // and would find Hextile.
  if (d != nullptr && d->announced_only && !p.display.whole_encoding_numbers) return nullptr;
  return d;
}

std::int32_t decoder_key(const Program& p, const RectangleHeader& header) {
  return p.display.whole_encoding_numbers ? header.encoding_value : header.encoding;
}

}  // namespace kestrel
