// Whether the X server that DISPLAY names answers, found out within a time
// bound before any toolkit opens it: Xlib, and SDL through it, waits without
// end for a server that accepts the connection and never replies (one that is
// stopped, or hung), and would hold the viewer with its terminal in key mode.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace kestrel::host {

// Where a DISPLAY value says the X server is: a local socket or a TCP port.
struct XDisplayAddress {
  bool local = true;  // the local socket for display number; else TCP
  std::string host;   // for TCP: the host's name or address (no brackets)
  int number = 0;     // the display number; TCP port 6000 + number
};

// The address of a DISPLAY value as Xlib reads it ("[protocol/][host]:N[.S]",
// the host empty or "unix" for the local socket); nothing for the forms it
// does not take apart (DECnet's "host::N", a socket's own path).
std::optional<XDisplayAddress> parse_x_display(const std::string& display);

enum class XProbe {
  answers,      // the server replied to the connection setup
  no_answer,    // it took the connection (or kept it pending) and said nothing in time
  unreachable,  // nothing took the connection: the toolkit says why when it tries
};

// Connects to the display (the local socket in the abstract namespace, then
// in /tmp/.X11-unix; or TCP), sends a connection setup without credentials
// and waits for the first 8 bytes of the reply, all within within. A refusal
// of the credentials is a reply too: it shows that the server runs.
XProbe probe_x_display(const XDisplayAddress& address, std::chrono::milliseconds within);

}  // namespace kestrel::host
