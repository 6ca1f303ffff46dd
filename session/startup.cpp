#include "session/startup.h"

#include <string>

#include "platform/build_line.h"
#include "program/program.h"
#include "session/main_loop.h"
#include "session/server_address.h"
#include "session/unattended.h"
#include "tcpdrv/byte_order.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

constexpr std::int16_t driver_timeout_seconds = 5;
constexpr std::int16_t default_port = 5900;

constexpr BytesView no_address_line =
    "No IPv4 address: type four numbers 0-255 with dots, as 127.0.0.1.";
constexpr BytesView no_port_line =
    "No display or port: type HOST:DISPLAY (0 to 59635) or HOST::PORT (1 to 65535).";

// Whether the driver can be given this host: a text the address conversion
// faults on, or one without its three dots, would end the start in the
// fault report before any connection is tried.
bool gives_address(BytesView host) {
  try {
    return !ip_to_bytes(host).empty();
  } catch (const Fault&) {
    return false;
  }
}

// A number as it would have been typed, and the 16-bit word a number prompt
// keeps for it: the same bits.
std::int16_t word_of(std::uint32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// The host prompt, until its line names a server the driver can be given.
// A line with a colon names the port as well, as on the command line: the
// port and display prompts are then shown with their answers, not asked.
void ask_for_server(Program& p) {
  SessionState& s = p.session;
  for (;;) {
    const Bytes line = p.platform.read_line("VNC host: ");
    const ServerAddress server = split_server_address(line);
    // An empty line is the default address, as it always was.
    if (server.problem == ServerAddress::Problem::no_host ||
        (!line.empty() && !gives_address(server.host))) {
      p.platform.print_line(no_address_line);
      continue;
    }
    if (server.problem != ServerAddress::Problem::none) {
      p.platform.print_line(no_port_line);
      continue;
    }
    s.server_host = server.host;
    if (line.find(':') == Bytes::npos) {
      s.server_port = p.platform.read_integer("VNC port: ");
      s.display_number = p.platform.read_integer("VNC disp: ");
      return;
    }
    s.server_port = word_of(server.port);
    s.display_number = word_of(server.display);
    p.platform.print_line("VNC port: " + std::to_string(server.port));
    p.platform.print_line("VNC disp: " + std::to_string(server.display));
    return;
  }
}

}  // namespace

void read_settings(Program& p) {
  p.settings.switches.read_tail(p.platform.command_tail());
}

void start_up(Program& p) {
  SessionState& s = p.session;
  read_settings(p);
  install_session_hooks(p);
  set_timeout(p, driver_timeout_seconds);
  driver_detect(p, default_driver_vector);
  p.platform.clear_screen();
  p.platform.print_line("KESTREL 0.1 pre-release - a small VNC viewer");
  p.platform.print_line(KESTREL_BUILD_LINE);
  p.platform.print_line("");
  if (asks_nothing(p)) {
    // A played file needs no server; a snapshot takes the one named, if any.
    start_picture_clock(p);
    if (ends_at_first_picture(p)) {
      s.server_host = p.settings.named_host;
      s.server_port = p.settings.named_port;
    }
  } else {
    ask_for_server(p);
  }
  p.platform.print_line("");
  s.status_line_height = 0;
  p.keyboard.whole_keyboard = p.settings.switches.on("/KEYS");
  if (s.server_host.empty()) s.server_host = p.settings.default_server_address;
  if (s.server_port == 0) s.server_port = default_port;
  tcp_close(p, 0);
  s.connection_handle = tcp_open(p, s.server_host, static_cast<std::uint16_t>(s.server_port));
}

int run_program(Program& p) {
  try {
    start_up(p);
    main_loop(p);
  } catch (const ProgramEnd& end) {
    return end.exit_code;
  }
}

}  // namespace kestrel
