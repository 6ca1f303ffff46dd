#include "session/startup.h"

#include <string>

#include "input/key_events.h"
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
constexpr int lookup_poll_ms = 20;
// Where "/LISTEN" waits when given no port, as other viewers do.
constexpr std::uint32_t default_listen_port = 5500;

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
        (!line.empty() && !is_host_name(server.host) && !gives_address(server.host))) {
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

// A server given by name: its address, looked up through the driver before
// the connection is opened, bounded by the driver's time-out. The keyboard
// stays live meanwhile: keys wait for the session, and Alt+Esc (Esc Esc at a
// terminal) ends the program at once. A name with no address ends the start.
void look_up_server_name(Program& p) {
  SessionState& s = p.session;
  tcp_lookup_name(p, s.server_host);
  for (;;) {
    Bytes address;
    const int state = tcp_lookup_state(p, address);
    if (state == connection_state::established) {
      s.server_host = address;
      return;
    }
    if (state != connection_state::opening) {
      const bool timed_out = p.driver.last_error == driver_error::err_timeout;
      p.platform.print_line("Could not find an IPv4 address for " + s.server_host +
                            (timed_out ? ": the lookup timed out." : "."));
      end_program(p.platform, 1);
    }
    hold_keyboard(p);
    p.platform.wait_for_input(lookup_poll_ms, InputWait::keyboard);
  }
}

// "/LISTEN": the port to wait on, or 0 when its value is no port.
std::uint32_t listen_port(BytesView value) {
  if (value.empty()) return default_listen_port;
  std::uint32_t port = 0;
  for (const char c : value) {
    if (c < '0' || c > '9' || port > 65535) return 0;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return port <= 65535 ? port : 0;
}

// "/LISTEN": instead of asking for a server and opening a connection to it,
// a passive open on the port, after which the main loop waits, as for any
// connection, until a server has connected and speaks; Alt+Esc ends the
// wait. A port that cannot be listened on ends the start.
void listen_for_server(Program& p, BytesView value) {
  SessionState& s = p.session;
  const std::uint32_t port = listen_port(value);
  if (port == 0) {
    p.platform.print_line("No port to listen on: /LISTEN=PORT takes a number from 1 to 65535.");
    end_program(p.platform, 1);
  }
  s.server_port = word_of(port);
  p.platform.print_line("Waiting for a server to connect to port " + std::to_string(port) +
                        " (Alt+Esc ends the wait).");
  p.platform.print_line("");
  s.status_line_height = 0;
  p.keyboard.whole_keyboard = p.settings.switches.on("/KEYS");
  p.keyboard.view_only = p.settings.switches.on("/VIEW");
  tcp_close(p, 0);
  s.connection_handle = tcp_listen(p, static_cast<std::uint16_t>(port));
  if (tcp_status(p, s.connection_handle) == connection_state::none) {
    p.platform.print_line("Could not listen on port " + std::to_string(port) + ".");
    tcp_close(p, s.connection_handle);
    end_program(p.platform, 1);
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
  if (const Bytes* listen = p.settings.switches.value("/LISTEN")) {
    listen_for_server(p, *listen);
    return;
  }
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
  p.keyboard.view_only = p.settings.switches.on("/VIEW");
  if (s.server_host.empty()) s.server_host = p.settings.default_server_address;
  if (s.server_port == 0) s.server_port = default_port;
  if (is_host_name(s.server_host)) look_up_server_name(p);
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
