#include "display/decoders.h"

#include "display/raw_rectangle.h"
#include "display/rre_rectangle.h"
#include "display/server_messages.h"
#include "program/program.h"
#include "rfb/messages.h"

namespace kestrel {

namespace {

constexpr Decoder decoders[] = {
    {encoding::raw, "Raw", decode_raw},
    {encoding::rre, "RRE", decode_rre},
};

}  // namespace

const Decoder* find_decoder(std::int32_t encoding) {
  for (const Decoder& d : decoders) {
    if (d.encoding == encoding) return &d;
  }
  return nullptr;
}

std::int32_t decoder_key(const Program& p, const RectangleHeader& header) {
  return p.display.whole_encoding_numbers ? header.encoding_value : header.encoding;
}

}  // namespace kestrel
