#include "session/server_address.h"

#include <algorithm>

namespace kestrel {

namespace {

constexpr std::uint32_t default_port = 5900;
constexpr std::uint32_t highest_port = 65535;

bool is_digits(BytesView s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a run of digits, held at a ceiling above every valid port
// however many digits follow.
std::uint32_t digits_value(BytesView s) {
  std::uint32_t value = 0;
  for (char c : s)
    value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(c - '0'), 1000000);
  return value;
}

}  // namespace

ServerAddress split_server_address(BytesView text) {
  ServerAddress server;
  const auto colon = text.find(':');
  server.host = Bytes(text.substr(0, colon));
  if (colon == BytesView::npos) return server;
  if (server.host.empty()) {
    server.problem = ServerAddress::Problem::no_host;
    return server;
  }
  BytesView rest = text.substr(colon + 1);
  if (!rest.empty() && rest[0] == ':') {
    rest.remove_prefix(1);
    const std::uint32_t port = digits_value(rest);
    if (!is_digits(rest) || port < 1 || port > highest_port) {
      server.problem = ServerAddress::Problem::bad_port;
    } else {
      server.port = port;
    }
    return server;
  }
  const std::uint32_t display = digits_value(rest);
  if (!is_digits(rest) || display > highest_display) {
    server.problem = ServerAddress::Problem::bad_display;
  } else {
    server.display = display;
    server.port = default_port + display;
  }
  return server;
}

}  // namespace kestrel
