#include "display/raw_rectangle.h"

#include <algorithm>

#include "display/server_messages.h"
#include "display/true_colour.h"
#include "display/view.h"
#include "input/key_events.h"
#include "input/pointer_events.h"
#include "program/program.h"
#include "rfb/incoming.h"

namespace kestrel {

namespace {

constexpr std::array<std::uint8_t, 256> make_colour_table() {
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v)
    table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((v + 8) / 17);
  return table;
}

constexpr std::array<std::uint8_t, 256> colour_table = make_colour_table();

// Plots one stretch of a row: count pixel values from `pixels`, starting at
// screen column `column` (never negative: x and the offset into the row are
// both unsigned on the wire, and a panned view draws only what lies in it).
void plot_span(Program& p, std::int64_t column, std::int64_t row, const std::uint8_t* pixels,
               std::size_t count) {
  const std::uint8_t* colours =
      p.session.true_colour ? true_colour_table().data() : colour_table.data();
  // The points whose coordinates fit 16 bits come first and are all plotted;
  // the test is made once for the stretch, not once per point.
  std::size_t fitting = 0;
  if (row >= -32768 && row <= 32767 && column <= 32767) {
    fitting = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(count), 32768 - column));
  }
  // The row's colours, a piece at a time, each piece one platform call.
  std::array<std::uint8_t, 1024> row_colours;
  for (std::size_t done = 0; done < fitting;) {
    const std::size_t n = std::min(fitting - done, row_colours.size());
    if (p.session.true_colour) {
      for (std::size_t c = 0; c < n; ++c)
        row_colours[c] = colours[pixels[done + c]];
    } else {
      // (v + 8) / 17 as a multiply and shift, which the compiler does 16 at a time.
      const std::uint8_t* in = pixels + done;
      for (std::size_t c = 0; c < n; ++c) {
        const auto v = static_cast<std::uint16_t>(in[c] + 8);
        row_colours[c] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) * 3856u >> 16);
      }
    }
    p.platform.plot_points(static_cast<std::int16_t>(column + static_cast<std::int64_t>(done)),
                           static_cast<std::int16_t>(row), std::span(row_colours.data(), n));
    done += n;
  }
  // A coordinate beyond 16 bits is an "Overflow" fault, which ends the program
  // at the first such point; once faults are skipped the points beyond are
  // simply not drawn, so there is nothing to throw.
  if (fitting < count && !p.guard.skipping()) {
    step(p.guard, [] { raise_fault(FaultKind::overflow); });
  }
}

// The keyboard's turn before each row, after the row's top-up.
void row_turn(Program& p) {
  top_up_receive_buffer(p);
  capture_keystroke(p);
  if (!p.keyboard.key_queue.empty()) handle_keyboard(p);
  handle_pointer(p);
}

// A panned view: only the part of the rectangle inside the view is drawn,
// moved by the view's origin; the rest of its bytes are consumed unseen.
void draw_raw_in_view(Program& p, const RectangleHeader& h) {
  ReceiveBuffer& buffer = p.session.receive_buffer;
  const auto width = static_cast<std::uint64_t>(h.width);
  const auto height = static_cast<std::uint64_t>(h.height);
  const Span columns = view_columns(p, h.x, h.width);
  const Span rows = view_rows(p, h.y, h.height);
  if (columns.length == 0 || rows.length == 0) {
    discard_bytes(p, width * height);
    return;
  }
  // The visible stretch of every row, as offsets into the row.
  const auto shown_from = static_cast<std::uint64_t>(columns.first - h.x);
  const auto shown_to = shown_from + static_cast<std::uint64_t>(columns.length);
  for (std::uint64_t r = 0; r < height; ++r) {
    row_turn(p);
    const std::int64_t y = std::int64_t{h.y} + static_cast<std::int64_t>(r);
    const bool row_shown = y >= rows.first && y < rows.first + rows.length;
    std::uint64_t done = 0;
    while (done < width) {
      await_bytes(p, static_cast<std::size_t>(std::min<std::uint64_t>(width - done, max_await)));
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(width - done, buffer.size()));
      const std::uint64_t from = std::max(done, shown_from);
      const std::uint64_t to = std::min<std::uint64_t>(done + count, shown_to);
      if (row_shown && from < to) {
        plot_span(p, screen_column(p, h.x + static_cast<std::int64_t>(from)), screen_row(p, y),
                  buffer.data(count) + (from - done), static_cast<std::size_t>(to - from));
      }
      buffer.remove(count);
      done += count;
    }
  }
}

}  // namespace

std::uint8_t raw_pixel_colour(std::uint8_t value) {
  return colour_table[value];
}

void draw_raw_rectangle(Program& p, const RectangleHeader& h) {
  SessionState& s = p.session;
  ReceiveBuffer& buffer = s.receive_buffer;
  const auto width = static_cast<std::uint64_t>(h.width);
  const auto height = static_cast<std::uint64_t>(h.height);
  if (s.panning) {
    draw_raw_in_view(p, h);
    return;
  }
  if (h.x > s.viewport_width || h.y > s.viewport_height) {
    discard_bytes(p, width * height);
    return;
  }
  for (std::uint64_t r = 0; r < height; ++r) {
    row_turn(p);
    const std::int64_t row =
        static_cast<std::int64_t>(s.status_line_height) + h.y + static_cast<std::int64_t>(r);
    // A row is normally all there after its top-up; a row still arriving, or
    // one wider than the buffer may hold, is drawn in pieces as it comes.
    std::uint64_t done = 0;
    while (done < width) {
      await_bytes(p, static_cast<std::size_t>(std::min<std::uint64_t>(width - done, max_await)));
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(width - done, buffer.size()));
      plot_span(p, static_cast<std::int64_t>(h.x) + static_cast<std::int64_t>(done), row,
                buffer.data(count), count);
      buffer.remove(count);
      done += count;
    }
  }
}

}  // namespace kestrel
