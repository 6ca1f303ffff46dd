#include "input/pointer_events.h"

#include <algorithm>
#include <cstdlib>

#include "input/panning.h"
#include "platform/mouse_interface.h"
#include "program/program.h"
#include "rfb/client_messages.h"
#include "tcpdrv/driver_client.h"

namespace kestrel {

namespace {

// More changes of one button than this between two turns are a driver's
// nonsense, not a hand's: the last ones are what counts.
constexpr std::uint16_t most_changes_per_turn = 8;

// A PointerEvent: type, mask, x, y.
constexpr std::size_t event_size = 6;

constexpr std::array<std::uint8_t, mouse::button::count> mask_of_button = {
    pointer_mask::left, pointer_mask::right, pointer_mask::middle};

RegisterBlock mouse_call(Program& p, RegisterBlock in) {
  RegisterBlock out;
  p.platform.software_interrupt(mouse::vector, in, out);
  return out;
}

MouseReading read_mouse(Program& p) {
  MouseReading r;
  const RegisterBlock position = mouse_call(p, {.ax = mouse::function::position});
  r.bx = position.bx;
  r.x = position.cx;
  r.y = position.dx;
  for (std::uint16_t b = 0; b < mouse::button::count; ++b) {
    const RegisterBlock pressed =
        mouse_call(p, {.ax = mouse::function::press_information, .bx = b});
    const RegisterBlock released =
        mouse_call(p, {.ax = mouse::function::release_information, .bx = b});
    r.buttons[b] = {pressed.bx, pressed.cx, pressed.dx, released.bx, released.cx, released.dx};
  }
  if (p.keyboard.pointer.horizontal_wheel) {
    r.horizontal_steps =
        static_cast<std::int16_t>(mouse_call(p, {.ax = mouse::function::horizontal_wheel}).cx);
  }
  return r;
}

class EventWriter {
 public:
  EventWriter(PointerState& s, std::int32_t top, std::int32_t view_x, std::int32_t view_y)
      : s_(s), top_(top), view_x_(view_x), view_y_(view_y) {}

  // Tells the server of the mask at a screen place, unless it is over the status line.
  void send(std::uint8_t mask, std::int32_t x, std::int32_t y) {
    if (y < top_) return;
    s_.told_x = x + view_x_;
    s_.told_y = y - top_ + view_y_;
    s_.told_mask = mask;
    out_ += pointer_event_message(mask, static_cast<std::uint16_t>(s_.told_x),
                                  static_cast<std::uint16_t>(s_.told_y));
  }
  bool told(std::uint8_t mask, std::int32_t x, std::int32_t y) const {
    return y < top_ ||
           (s_.told_mask == mask && s_.told_x == x + view_x_ && s_.told_y == y - top_ + view_y_);
  }
  Bytes take() { return std::move(out_); }

 private:
  PointerState& s_;
  std::int32_t top_;
  std::int32_t view_x_;
  std::int32_t view_y_;
  Bytes out_;
};

}  // namespace

Bytes pointer_events(PointerState& s, const MouseReading& r, std::int32_t status_line_height,
                     std::int32_t view_x, std::int32_t view_y) {
  EventWriter writer(s, status_line_height, view_x, view_y);

  for (std::size_t b = 0; b < mask_of_button.size(); ++b) {
    const std::uint8_t bit = mask_of_button[b];
    const MouseReading::Button& c = r.buttons[b];
    const bool was_down = s.mask & bit;
    const bool is_down = r.bx & mouse::bit_of(static_cast<std::uint16_t>(b));
    const std::uint16_t presses = std::min(c.presses, most_changes_per_turn);
    const std::uint16_t releases = std::min(c.releases, most_changes_per_turn);
    // The changes alternate from the state the server knows to the one the
    // driver reports; a count that does not fit that gets one change more.
    int changes = presses + releases;
    if ((changes % 2 == 1) != (was_down != is_down)) ++changes;
    bool down = was_down;
    for (int i = 0; i < changes; ++i) {
      down = !down;
      s.mask = static_cast<std::uint8_t>(down ? s.mask | bit : s.mask & ~bit);
      // A change the driver did not count happened where the pointer is now.
      if (down && c.presses > 0) {
        writer.send(s.mask, c.press_x, c.press_y);
      } else if (!down && c.releases > 0) {
        writer.send(s.mask, c.release_x, c.release_y);
      } else {
        writer.send(s.mask, r.x, r.y);
      }
    }
  }

  s.screen_x = r.x;
  s.screen_y = r.y;
  if (!writer.told(s.mask, r.x, r.y)) writer.send(s.mask, r.x, r.y);

  if (s.wheel) {
    const auto steps = static_cast<std::int8_t>(r.bx >> 8);
    const std::uint8_t bit = steps < 0 ? pointer_mask::wheel_up : pointer_mask::wheel_down;
    for (int i = 0; i < std::abs(steps); ++i) {
      writer.send(static_cast<std::uint8_t>(s.mask | bit), r.x, r.y);
      writer.send(s.mask, r.x, r.y);
    }
  }
  if (s.horizontal_wheel) {
    const int steps = std::clamp<int>(r.horizontal_steps, -128, 127);
    const std::uint8_t bit = steps < 0 ? pointer_mask::wheel_left : pointer_mask::wheel_right;
    for (int i = 0; i < std::abs(steps); ++i) {
      writer.send(static_cast<std::uint8_t>(s.mask | bit), r.x, r.y);
      writer.send(s.mask, r.x, r.y);
    }
  }
  return writer.take();
}

void start_pointer(Program& p) {
  if (!p.settings.switches.on("/MOUSE")) return;
  PointerState& s = p.keyboard.pointer;
  if (mouse_call(p, {.ax = mouse::function::reset}).ax != mouse::present) {
    p.platform.print_line("No mouse driver found: going on with the keyboard only.");
    p.platform.print_line("");
    return;
  }
  s.enabled = true;
  // A reset on the text screen leaves a range for the text screen's size.
  mouse_call(p, {.ax = mouse::function::horizontal_range, .cx = 0, .dx = 639});
  mouse_call(p, {.ax = mouse::function::vertical_range, .cx = 0, .dx = 479});
  const RegisterBlock wheel = mouse_call(p, {.ax = mouse::function::wheel_check});
  s.wheel = wheel.ax == mouse::wheel_signature && (wheel.cx & mouse::wheel_capability);
  s.horizontal_wheel = s.wheel && (wheel.cx & mouse::horizontal_wheel_capability);
  // Nothing is sent for where the pointer starts; the counts start from here.
  const MouseReading r = read_mouse(p);
  s.mask = 0;
  for (std::size_t b = 0; b < mask_of_button.size(); ++b) {
    if (r.bx & mouse::bit_of(static_cast<std::uint16_t>(b))) s.mask |= mask_of_button[b];
  }
  s.screen_x = s.told_x = r.x;
  s.screen_y = r.y;
  s.told_y = r.y - p.session.status_line_height;
  s.told_mask = s.sent_mask = s.mask;
}

void queue_pointer_events(PointerState& s, BytesView events) {
  for (std::size_t at = 0; at + event_size <= events.size(); at += event_size) {
    const BytesView event = events.substr(at, event_size);
    const std::size_t n = s.waiting.size();
    if (n >= event_size) {
      const std::uint8_t last_mask = byte_at(s.waiting, n - event_size + 1);
      const std::uint8_t before_last =
          n >= 2 * event_size ? byte_at(s.waiting, n - 2 * event_size + 1) : s.sent_mask;
      if (last_mask == before_last && byte_at(event, 1) == last_mask) {
        s.waiting.replace(n - event_size, event_size, event);
        continue;
      }
    }
    s.waiting += event;
  }
}

void handle_pointer(Program& p) {
  PointerState& s = p.keyboard.pointer;
  if (!s.enabled || p.session.protocol_state != ProtocolState::running) return;
  if (s.waiting.size() < max_waiting_pointer_events * event_size) {
    const Bytes events = pointer_events(s, read_mouse(p), p.session.status_line_height,
                                        p.session.view_x, p.session.view_y);
    // "/VIEW": the pointer still pans at an edge, but the server hears nothing of it.
    if (!p.keyboard.view_only) queue_pointer_events(s, events);
  }
  // One driver write takes a whole piece or nothing, so a piece refused is
  // sent again whole, and none is sent twice.
  while (!s.waiting.empty()) {
    const std::size_t piece = std::min(s.waiting.size(), send_area_size / event_size * event_size);
    if (!tcp_put(p, p.session.connection_handle, BytesView(s.waiting).substr(0, piece))) break;
    s.sent_mask = byte_at(s.waiting, piece - event_size + 1);
    s.waiting.erase(0, piece);
  }
  if (p.session.panning) pan_at_edge(p);
}

EdgePush edge_push(std::int32_t x, std::int32_t y, std::int32_t status_line_height) {
  EdgePush push;
  if (x <= 0) push.dx = -1;
  if (x >= 639) push.dx = 1;
  if (y <= status_line_height) push.dy = -1;
  if (y >= 479) push.dy = 1;
  return push;
}

void pan_at_edge(Program& p) {
  PointerState& s = p.keyboard.pointer;
  const EdgePush push = edge_push(s.screen_x, s.screen_y, p.session.status_line_height);
  if (push.dx == 0 && push.dy == 0) {
    s.at_edge = false;
    return;
  }
  const float now = p.platform.clock_seconds();
  if (!s.at_edge || now < s.edge_since) {
    // Just arrived (or the clock passed midnight): the dwell starts now.
    s.at_edge = true;
    s.edge_since = now;
    return;
  }
  if (now - s.edge_since < edge_dwell_seconds) return;
  // Held long enough: a step, and the next one after another dwell.
  s.edge_since = now;
  move_view_by(p, std::int64_t{push.dx} * pan_step_columns, std::int64_t{push.dy} * pan_step_rows);
}

}  // namespace kestrel
