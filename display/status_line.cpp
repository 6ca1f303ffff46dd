#include "display/status_line.h"

#include "display/server_messages.h"
#include "session/program.h"
#include "tcpdrv/byte_order.h"

namespace kestrel {

namespace {

constexpr std::size_t status_line_width = 80;

// number_text without its sign place.
Bytes bare(std::int64_t value) {
  return number_text(value).substr(1);
}

}  // namespace

Bytes status_line_text(const Program& p, const RectangleHeader& h) {
  const SessionState& s = p.session;
  Bytes text = s.desktop_name + " from" + number_text(h.x) + "x" + bare(h.y) + "-" +
               bare(static_cast<std::int64_t>(h.x) + h.width - 1) + "x" +
               bare(static_cast<std::int64_t>(h.y) + h.height - 1) +
               " - Encoding: " + p.display.encoding_name + " (" + bare(s.viewport_width) + "x" +
               bare(s.viewport_height) + " viewport)";
  text.append(status_line_width, ' ');
  text.resize(status_line_width);
  return text;
}

void show_status_line(Program& p, const RectangleHeader& header) {
  p.platform.set_colour(15, std::nullopt);
  p.platform.locate(1, 1);
  p.platform.print_text(status_line_text(p, header));
}

}  // namespace kestrel
