#include "session/startup.h"

#include "platform/build_line.h"
#include "program/program.h"
#include "session/main_loop.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

constexpr std::int16_t driver_timeout_seconds = 5;
constexpr std::int16_t default_port = 5900;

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
  s.server_host = p.platform.read_line("VNC host: ");
  s.server_port = p.platform.read_integer("VNC port: ");
  s.display_number = p.platform.read_integer("VNC disp: ");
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
