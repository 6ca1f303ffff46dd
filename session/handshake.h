// The client side of the RFB 3.3 handshake, one handler per protocol state.
// Each expects its server message at the front of receive_buffer and consumes
// nothing until the whole message has arrived (the main loop calls it again on
// a later pass); then it consumes exactly that message.
#pragma once

#include <cstdint>

#include "display/view.h"
#include "platform/types.h"

namespace kestrel {

struct Program;

// Awaiting the version: takes the 12-byte ProtocolVersion and answers with 3.3
// whatever the server announced. Ends the program with exit code 1 when the
// stream is not RFB: more than 16000 bytes came without a line end, or the
// line ended before its 12th byte.
void handle_protocol_version(Program& p);
// Awaiting the security type: takes its 4 bytes and accepts type 1 (no
// authentication), sending ClientInit, and type 2 when there is a password to
// give (authentication.h takes that exchange over); any other type ends the
// program with exit code 1, type 0 once the reason behind it has been read
// and, up to 255 bytes of it, shown as glyphs.
void handle_security(Program& p);
// Awaiting ServerInit: takes it whole (a name too long to hold in part, the
// rest skipped later), announces the pixel format and encodings, fixes the
// viewport, gives the user a moment, switches to graphics and asks for the
// first whole picture. Only a fault report can end the program here.
void handle_server_init(Program& p);

}  // namespace kestrel
