// VNC authentication, for servers that ask for a password: asked for with
// "/PASSWORD" in the command tail, or given by a password the platform saved
// before the start. After security type 2 the server sends a 16-byte
// challenge; the client answers with it DES-encrypted under the password,
// and the server replies with a 4-byte SecurityResult (0: accepted).
#pragma once

#include <array>
#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct Program;
class Platform;

// Runs first in the security state and takes the exchange over when the
// server asks for VNC authentication and there is a password to give; false
// leaves the message to the security handler (any other type, or neither the
// switch nor a saved password). Expects the security type at the front of
// receive_buffer and waits, consuming nothing, until its challenge is there
// too; then asks for the password, consumes both and sends the response.
// Once the response is sent it expects the SecurityResult, waits for its 4
// bytes and consumes them: 0 sends ClientInit and moves on to ServerInit;
// any other value closes the connection, says so and ends the program with
// exit code 1.
bool handle_vnc_authentication(Program& p);

// The DES key VNC makes of a password: its first 8 bytes, zero-padded, each
// with its bits in the reverse order.
std::array<std::uint8_t, 8> vnc_password_key(BytesView password);
// The response to a challenge: each 8-byte half DES-encrypted under the
// password's key.
std::array<std::uint8_t, 16> vnc_authentication_response(
    Platform& platform, BytesView password, const std::array<std::uint8_t, 16>& challenge);

}  // namespace kestrel
