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

bool is_host_name(BytesView host) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (host.empty() || host.size() > 253 || !(letter(host[0]) || digit(host[0]))) return false;
  if (!std::all_of(host.begin(), host.end(),
                   [&](char c) { return letter(c) || digit(c) || c == '-' || c == '.'; }))
    return false;
  // The last label (a final dot aside) begins with a letter, as every
  // top-level domain does: 1.2.3.1E9 stays a number for the conversion.
  BytesView last = host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
  const auto dot = last.rfind('.');
  if (dot != BytesView::npos) last.remove_prefix(dot + 1);
  return !last.empty() && letter(last[0]);
}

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
