// The client side of the RFB 3.3 handshake, one handler per protocol state.
// Each consumes nothing until its whole message has arrived; the main loop
// calls it again on a later pass.
#pragma once

#include "platform/types.h"

namespace kestrel {

struct Program;

// State 0: answers the server's ProtocolVersion with 3.3 whatever it announced.
void handle_protocol_version(Program& p);
// State 1: accepts security type 1 (no authentication), and type 2 when there
// is a password to give (see authentication.h); ends otherwise.
void handle_security(Program& p);
// State 2: reads ServerInit, announces the pixel format and encodings, fixes
// the viewport, gives the user a moment, switches to graphics and asks for
// the first whole picture.
void handle_server_init(Program& p);

// The exact client messages of the handshake.
Bytes protocol_version_message();
Bytes set_pixel_format_message();
// The "/COLOR" pixel format: 8-bit true colour, red and green 3 bits, blue 2.
Bytes true_colour_pixel_format_message();
Bytes set_encodings_message();

}  // namespace kestrel
