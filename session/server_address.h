// A server named in one word or line, as on the command line and at the host
// prompt: HOST (port 5900), HOST:DISPLAY (port 5900 + DISPLAY) or HOST::PORT.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct ServerAddress {
  enum class Problem {
    none,
    no_host,      // nothing before the colon (as "::1", an IPv6 address)
    bad_display,  // HOST:DISPLAY with a display that is no number 0-59635
    bad_port,     // HOST::PORT with a port that is no number 1-65535
  };
  Problem problem = Problem::none;
  Bytes host;  // as typed; whether it is an address is for the caller to say
  std::uint32_t port = 5900;
  std::uint32_t display = 0;
};

constexpr std::uint32_t highest_display = 65535 - 5900;

// Takes the text apart at its first colon; a text without one is all host.
ServerAddress split_server_address(BytesView text);

// Whether a host is a name to be looked up: letters, digits, hyphens and
// dots, at most 253 of them, beginning with a letter or digit, its last
// label with a letter. A dotted quad has no letter, so it is never one.
bool is_host_name(BytesView host);

}  // namespace kestrel
