/*
 * Builds one-row messages and prints them at the top left of the screen, either describing a
 * rectangle or giving the outcome of a resize request. The text builders only return strings, and
 * write_status_line does the printing for both. Each text is exactly 80 characters, so a new line
 * covers the whole of the one before.
 */
#include "display/status_line.h"

#include <iterator>

#include "display/server_messages.h"
#include "program/program.h"
#include "tcpdrv/byte_order.h"

namespace kestrel {

namespace {

constexpr std::size_t status_line_width = 80;

// number_text without its sign place.
Bytes bare(std::int64_t value) {
  return number_text(value).substr(1);
}

void write_status_line(Program& p, BytesView text) {
  p.platform.set_colour(15, std::nullopt);
  p.platform.locate(1, 1);
  p.platform.print_text(text);
}

}  // namespace

Bytes status_line_text(BytesView desktop_name, const RectangleHeader& h, BytesView encoding_name,
                       BytesView where) {
  // Corners are inclusive, hence the minus 1: x 10, y 5, width 20, height 10 reads "from
  // 10x5-29x14". The space after "from" is number_text's sign place. The sums are made in 64 bits.
  Bytes text = Bytes(desktop_name) + " from" + number_text(h.x) + "x" + bare(h.y) + "-" +
               bare(static_cast<std::int64_t>(h.x) + h.width - 1) + "x" +
               bare(static_cast<std::int64_t>(h.y) + h.height - 1) +
               " - Encoding: " + Bytes(encoding_name) + " (" + Bytes(where) + ")";
  // Appending 80 blanks and then cutting to 80 pads a short text and trims a long one without a
  // length test.
  text.append(status_line_width, ' ');
  text.resize(status_line_width);
  return text;
}

// The encoding name comes from p.display, which the caller sets beforehand; for an encoding
// without a decoder it is still the previous one.
Bytes status_line_text(const Program& p, const RectangleHeader& h) {
  const SessionState& s = p.session;
  // A panned view says where it stands; otherwise the viewport's size.
  const Bytes where = s.panning
                          ? "view " + bare(s.view_x) + "," + bare(s.view_y) + " of " +
                                bare(s.framebuffer_width) + "x" + bare(s.framebuffer_height)
                          : bare(s.viewport_width) + "x" + bare(s.viewport_height) + " viewport";
  return status_line_text(s.desktop_name, h, p.display.encoding_name, where);
}

void show_status_line(Program& p, const RectangleHeader& header) {
  write_status_line(p, status_line_text(p, header));
}

Bytes resize_answer_text(std::int32_t width, std::int32_t height, std::int32_t status) {
  static constexpr const char* words[] = {"desktop resized", "not allowed",
                                          "refused: out of resources", "refused: invalid layout",
                                          "forwarded"};
  Bytes text = "Resize to " + bare(width) + "x" + bare(height) + ": ";
  // The status is the index into words, so it is range-checked first: 1 gives "not allowed", while
  // 5 gives "refused, status 5".
  if (status >= 0 && status < static_cast<std::int32_t>(std::size(words))) {
    text += words[status];
  } else {
    text += "refused, status " + bare(status);
  }
  text.append(status_line_width, ' ');
  text.resize(status_line_width);
  return text;
}

void show_resize_answer(Program& p, std::int32_t width, std::int32_t height, std::int32_t status) {
  write_status_line(p, resize_answer_text(width, height, status));
}

}  // namespace kestrel
