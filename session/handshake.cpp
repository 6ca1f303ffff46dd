#include "session/handshake.h"

#include <algorithm>
#include <vector>

#include "display/picture_coverage.h"
#include "display/pixel_mapping.h"
#include "input/clipboard.h"
#include "input/key_events.h"
#include "input/pointer_events.h"
#include "program/program.h"
#include "rfb/client_messages.h"
#include "rfb/encoding_list.h"
#include "rfb/incoming.h"
#include "rfb/messages.h"
#include "session/authentication.h"
#include "session/main_loop.h"
#include "session/unattended.h"
#include "tcpdrv/byte_order.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

constexpr float seconds_per_day = 86400.0f;
constexpr float key_wait_seconds = 15.0f;
constexpr int key_wait_poll_ms = 20;
constexpr std::size_t server_init_fixed_size = 24;
constexpr std::size_t version_text_size = 11;
constexpr std::size_t reason_shown = 255;

// Seconds since start, counted across midnight, when the clock starts again from 0.
float elapsed_since(float start, float now) {
  return now >= start ? now - start : (seconds_per_day - start) + now;
}

// Gives the user a moment to read the text screen: a keystroke (dropped, never
// sent) or 15 seconds end it. Network bytes that nobody reads meanwhile must
// not wake the wait, so it waits on the keyboard only.
void wait_for_key_or_timeout(Program& p) {
  const float start = p.platform.clock_seconds();
  for (;;) {
    if (!p.platform.poll_key().empty()) return;
    if (elapsed_since(start, p.platform.clock_seconds()) > key_wait_seconds) return;
    p.platform.wait_for_input(key_wait_poll_ms, InputWait::keyboard);
  }
}

// Under "/ENCODINGS" the encodings it names (all the viewer draws when it
// names none); without it, nothing: SetEncodings stays as designed.
// With "/MOUSE" on a screen whose pointer can take a shape (a window's),
// Cursor too, last: the server's cursor becomes the pointer's shape instead
// of being drawn into the picture behind the pointer.
std::vector<std::int32_t> announced_encodings(Program& p) {
  const Bytes* list = p.settings.switches.value("/ENCODINGS");
  if (!list) return {};
  const auto preferred = preferred_encodings();
  std::vector<std::int32_t> encodings(preferred.begin(), preferred.end());
  Bytes unknown;
  // The command line has refused an unknown name before the start.
  if (!list->empty()) {
    if (auto named = encodings_from_list(*list, unknown)) encodings = *named;
  }
  if (p.settings.switches.on("/MOUSE") && p.platform.can_shape_pointer()) {
    encodings.push_back(encoding::cursor);
  }
  return encodings;
}

// The encodings' names for the console, upper case, pseudo-encodings left out.
Bytes encodings_line(const std::vector<std::int32_t>& encodings) {
  Bytes line;
  for (const std::int32_t e : encodings) {
    Bytes name(encoding_list_name(e));
    if (name.empty()) continue;
    for (char& c : name)
      c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    line += (line.empty() ? "" : ", ") + name;
  }
  return line;
}

// A line ending in text the server chose, shown as its glyphs: a CR, BS or
// BEL in it can neither move the cursor over the lines before it nor ring.
void print_server_line(Program& p, BytesView label, BytesView server_text) {
  p.platform.print_text(label);
  p.platform.print_glyphs(server_text);
  p.platform.print_line("");
}

// The reason that follows security type 0: a 32-bit length and its text.
// At most the first 255 bytes are kept to be shown; the rest are read and
// dropped as they come, whatever the length claims, and a connection that
// ends first leaves what did come.
Bytes read_failure_reason(Program& p) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  buffer.skip(4);  // the security type
  if (!wait_for_bytes(p, 4)) return {};
  std::uint64_t left = buffer.u32();
  Bytes reason;
  while (left > 0 && (!buffer.empty() || wait_for_bytes(p, 1))) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    reason += buffer.view(0, std::min(n, reason_shown - reason.size()));
    buffer.remove(n);
    left -= n;
  }
  return reason;
}

// A stream that is not RFB: the session never starts.
[[noreturn]] void refuse_version(Program& p) {
  tcp_close(p, p.session.connection_handle);
  p.platform.print_line("The server did not send a protocol version. Exiting to DOS.");
  end_program(p.platform, 1);
}

}  // namespace

void handle_protocol_version(Program& p) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  const std::size_t line_end = buffer.view().find('\n');
  if (line_end == BytesView::npos) {
    // Reading stops above 16000 bytes, so a version line that has not ended
    // by then never will: the stream is not RFB.
    if (buffer.size() > read_threshold) refuse_version(p);
    return;
  }
  // "RFB xxx.yyy" is 11 bytes: a line that ends sooner is no version, and
  // taking 12 bytes for it would swallow the start of the server's next message.
  if (line_end < version_text_size) refuse_version(p);
  const Bytes version(buffer.view().substr(0, version_text_size));
  buffer.remove(12);
  print_server_line(p, "Server version: ", version);
  p.platform.print_line("Sending version RFB 003.003 client message.");
  tcp_put(p, p.session.connection_handle, protocol_version_message());
  p.session.protocol_state = ProtocolState::security;
}

void handle_security(Program& p) {
  if (handle_vnc_authentication(p)) return;
  ReceiveBuffer& buffer = p.session.receive_buffer;
  if (buffer.size() < 4) return;
  // Only the low byte of the 32-bit type counts.
  const std::uint8_t type = buffer[3];
  if (type == security_type::none) {
    p.platform.print_line("Server reports no authentication required! Continuing...");
    tcp_put(p, p.session.connection_handle, client_init_message());
    buffer.skip(4);
    p.session.protocol_state = ProtocolState::server_init;
    return;
  }
  // Type 0 is the server's refusal, with its reason behind it, read while
  // the connection is still open.
  const Bytes reason = type == security_type::failed ? read_failure_reason(p) : Bytes();
  tcp_close(p, p.session.connection_handle);
  if (type == security_type::vnc_authentication) {
    p.platform.print_line(
        "The server requires authentication. Unfortunately, this is not supported yet.");
    p.platform.print_line("Exiting to DOS.");
    p.platform.print_line("");
    p.platform.print_line("The password dialog is still being carved out of solid oak.");
    p.platform.print_line("Run kestrel with /PASSWORD to give the server's password.");
  } else {
    p.platform.print_line("The server had reported some sort of error. Exiting to DOS.");
    if (!reason.empty()) print_server_line(p, "The server's reason: ", reason);
  }
  end_program(p.platform, 1);
}

void handle_server_init(Program& p) {
  SessionState& s = p.session;
  ReceiveBuffer& buffer = s.receive_buffer;
  if (buffer.size() < server_init_fixed_size) return;
  // The whole 32-bit length counts. A name longer than the buffer can hold is
  // kept up to what it holds once reading has stopped; the rest is consumed
  // as it arrives, before any message of the running state.
  const std::uint64_t name_length = buffer.u32_at(20);
  const bool whole_name = buffer.size() >= server_init_fixed_size + name_length;
  if (!whole_name && buffer.size() <= read_threshold) return;

  p.platform.print_line("");
  p.platform.print_line("Got ServerInit message:");
  s.framebuffer_width = buffer.u16_at(0);
  s.framebuffer_height = buffer.u16_at(2);
  const std::size_t taken = static_cast<std::size_t>(
      std::min<std::uint64_t>(name_length, buffer.size() - server_init_fixed_size));
  s.desktop_name = Bytes(buffer.view(server_init_fixed_size, taken));
  const Bytes recorded_format(buffer.view(4, 16));
  s.name_bytes_to_skip = name_length - taken;
  // Bytes that came in the same read after the name are the server's next
  // message: they stay, to be read in the running state.
  buffer.remove(server_init_fixed_size + taken);

  p.platform.print_line("Host desktop:" + number_text(s.framebuffer_width) + " x" +
                        number_text(s.framebuffer_height));
  print_server_line(p, "Host title: ", s.desktop_name);
  p.platform.print_line("");
  s.true_colour = p.settings.switches.on("/COLOR");
  if (plays_file(p)) take_recorded_pixel_format(p, recorded_format);
  p.platform.print_line("Sending pixel format request type...");
  tcp_put(p, s.connection_handle,
          s.true_colour ? true_colour_pixel_format_message() : set_pixel_format_message());
  std::vector<std::int32_t> encodings = announced_encodings(p);
  // Keys by scan code for a server that takes them (QEMU's), once it says so.
  if (!encodings.empty() && p.keyboard.whole_keyboard)
    encodings.push_back(encoding::qemu_extended_key_event);
  // A recording holds whatever encodings its viewer asked for.
  p.display.whole_encoding_numbers = !encodings.empty() || plays_file(p);
  s.one_request_at_a_time = !encodings.empty();
  // Only a server told of ExtendedDesktopSize can be asked for a size.
  p.display.fit_desktop = !encodings.empty() && p.settings.switches.on("/RESIZE");
  if (!plays_file(p)) start_clipboard(p);  // a recording shares no clipboard
  if (encodings.empty()) {
    p.platform.print_line("Sending encodings request type... (RAW, RRE)");
  } else {
    p.platform.print_line("Sending encodings request type... (" + encodings_line(encodings) + ")");
  }
  if (p.clipboard.on) {
    // The clipboard's pseudo-encoding joins whichever list goes out.
    if (encodings.empty()) encodings.assign(default_encodings().begin(), default_encodings().end());
    encodings.push_back(encoding::extended_clipboard);
  }
  tcp_put(p, s.connection_handle,
          encodings.empty() ? set_encodings_message() : set_encodings_message(encodings));
  if (s.true_colour) {
    p.platform.print_line("Asked for 8-bit true colour: showing the nearest of 16 colours.");
  }
  p.platform.print_line("");

  s.status_line_height = p.settings.switches.on("/INFO") ? 16 : 0;
  // The pointer and the whole keyboard can move a view over a larger desktop.
  s.panning = p.settings.switches.on("/MOUSE") || p.settings.switches.on("/KEYS");
  const Viewport viewport =
      viewport_for(s.framebuffer_width, s.framebuffer_height, s.status_line_height);
  s.viewport_width = viewport.width;
  s.viewport_height = viewport.height;
  p.platform.print_line("KESTREL will limit the viewport to" + number_text(s.viewport_width) + "x" +
                        number_text(s.viewport_height).substr(1) + ".");
  p.platform.print_line("");
  start_pointer(p);
  say_when_no_clipboard(p);
  if (!asks_nothing(p)) {
    // What was typed before the line appeared is no answer to it: it waits
    // with the rest, and only a key typed after it ends the wait.
    hold_typed_ahead(p);
    p.platform.print_line("Press a key to continue, or wait 15 seconds...");
    wait_for_key_or_timeout(p);
  }

  p.platform.set_graphics_mode();
  p.platform.reset_palette();
  s.raw_pixel_divisor = 17.0f;
  choose_pixel_mapping(p);
  watch_picture(p);
  tcp_put(p, s.connection_handle, framebuffer_update_request(p, false));
  s.protocol_state = ProtocolState::running;
}

}  // namespace kestrel
