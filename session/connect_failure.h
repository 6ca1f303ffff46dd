// The end of a session whose connection never opened: the line that says
// why, and exit code 1, so that a script can tell a failed start from a
// session the server ended.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct Program;

// "Could not connect to HOST port PORT: REASON." The reason comes from the
// driver's open_failure code, or "no TCP/IP driver" when none was found, and
// is left out when neither gives one.
Bytes connect_failure_line(BytesView host, std::uint16_t port, bool driver_present,
                           std::uint8_t open_failure, std::uint16_t last_error);

// After "Server disconnected!": that line, the connection closed, exit code 1.
[[noreturn]] void exit_never_connected(Program& p);

}  // namespace kestrel
