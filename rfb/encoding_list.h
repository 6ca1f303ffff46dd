// Which encodings the viewer announces in SetEncodings. By default the two it
// was designed with, Raw and RRE; under "/ENCODINGS" the ones servers use to
// save bandwidth, in the order the viewer prefers them, and then the
// pseudo-encodings that let the desktop change size and end an update early.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/types.h"

namespace kestrel {

// Raw, RRE: what SetEncodings carries without the switch.
std::span<const std::int32_t> default_encodings();

// CopyRect, ZRLE, Hextile, Zlib, RRE, Raw, then the pseudo-encodings:
// "/ENCODINGS" without a list.
std::span<const std::int32_t> preferred_encodings();

// DesktopSize, LastRect, ExtendedDesktopSize: announced after every list of
// "/ENCODINGS". Never Tight, a JPEG quality, Fence or ContinuousUpdates:
// servers send JPEG to a client that names a quality, and stall one that
// announces Fence and does not answer it.
std::span<const std::int32_t> pseudo_encodings();

// The encodings a "/ENCODINGS=LIST" value names: comma-separated names of
// raw, copyrect, rre, hextile, zlib, zrle in any case, in the order given (a
// name given twice counts once), then the pseudo-encodings. A name not among
// them, or an empty one, is returned in `unknown` and gives nothing.
std::optional<std::vector<std::int32_t>> encodings_from_list(BytesView list, Bytes& unknown);

// The name of an encoding as a LIST takes it ("copyrect"), or empty when it
// has none (a pseudo-encoding, or a number the viewer does not know).
BytesView encoding_list_name(std::int32_t encoding);

}  // namespace kestrel
