// The drawing surface: what every rectangle's decoder draws into, in desktop
// coordinates. It owns the way to the screen, so that a decoder knows neither
// the status line nor the panning view nor the pixel format:
//
// - unpanned, a desktop position is the screen position under the status
//   line's rows, clipped to the screen only, and a position beyond 16 bits
//   raises "Overflow" as the screen's own calls would;
// - panned, only what lies inside the view is drawn, moved by its origin;
// - pixel values become colours through the mapping the session chose for
//   its pixel format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fault.h"
#include "platform/pointer_shape.h"
#include "program/display_state.h"
#include "program/session_state.h"

namespace kestrel {

class Platform;
struct Program;

class Surface {
 public:
  // The screen of a program, placed as its session stands at each call: a
  // view moved while a rectangle arrives moves the rest of its drawing too.
  explicit Surface(Program& p);

  // Whether drawing a rectangle at the box can show anything at all.
  // Unpanned, the viewer's old test of the top-left corner: within the
  // viewport, its far edges included (which a corner at 640 still passes).
  // Panned, whether some of the box lies inside the view.
  bool reaches(const Box& box) const;
  // Whether every pixel of the box shows on the screen now, and shows what
  // the server drew there (a copy's source): not beyond the view, not under
  // the status line, not asked for again or moved by a pan since.
  bool holds(const Box& box) const;
  // Whether the box lies within the desktop as the server last gave its size.
  bool within_desktop(const Box& box) const;
  // The part of the box that the screen shows, empty when none does.
  Box shown_part(const Box& box) const;
  // The screen no longer shows what the server drew in the box (it has been
  // asked for again); a copy from there is refused until it is drawn anew.
  void lost(const Box& box);
  // The screen shows what the server drew in the box once more.
  void drawn(const Box& box);

  // The pointer over the screen takes the shape (see Platform::set_pointer_shape).
  void pointer_shape(const PointerShape& shape);

  // The colour of a pixel value in a row, and of a solid box of one value.
  std::uint8_t row_colour(std::uint8_t pixel) const { return mapping_.row[pixel]; }
  std::uint8_t solid_colour(std::uint8_t pixel) const { return mapping_.solid[pixel]; }

  // The bytes of one pixel on the wire: 1, or 2 or 4 for a played recording
  // of a wider format.
  std::size_t pixel_bytes() const { return mapping_.wide_bytes ? mapping_.wide_bytes : 1; }
  // The colour of a solid box of the pixel whose pixel_bytes() bytes are there.
  std::uint8_t solid_colour_at(const std::uint8_t* pixel) const;
  // The colour of that pixel in a row (as put_pixels draws it).
  std::uint8_t row_colour_at(const std::uint8_t* pixel) const;
  // count pixels of pixel_bytes() bytes each, as put_row draws a row of them.
  void put_pixels(std::int64_t x, std::int64_t y, const std::uint8_t* bytes, std::size_t count);
  // The bytes of one pixel as ZRLE sends it (a CPIXEL): pixel_bytes(), or 3
  // for a 32-bit pixel whose colours fit in three of its bytes.
  std::size_t cpixel_bytes() const { return mapping_.cpixel_bytes ? mapping_.cpixel_bytes : 1; }
  // The colour of the wide pixel whose cpixel_bytes() bytes of a CPIXEL are there.
  std::uint8_t cpixel_colour_at(const std::uint8_t* cpixel) const;
  // count colour indexes, drawn as they are, from desktop x, y rightwards.
  void put_colours(std::int64_t x, std::int64_t y, const std::uint8_t* colours, std::size_t count) {
    if (!session_.panning) {
      plot(x, session_.status_line_height + y, colours, count, false);
    } else {
      put_row_in_view(x, y, colours, count, false);
    }
  }

  // count pixel values, mapped as a row's, from desktop x, y rightwards.
  void put_row(std::int64_t x, std::int64_t y, const std::uint8_t* pixels, std::size_t count) {
    // Unpanned, the common case, is decided here, once a row.
    if (!session_.panning) {
      plot(x, session_.status_line_height + y, pixels, count);
    } else {
      put_row_in_view(x, y, pixels, count);
    }
  }
  // The box in one colour index. A box of no width or height fills nothing;
  // unpanned, corners beyond 16 bits raise "Overflow" and fill nothing.
  void fill(const Box& box, std::uint8_t colour) {
    step(guard_, [&] {
      if (!session_.panning) {
        const std::int64_t top = session_.status_line_height + box.y;
        fill_screen(box.x, top, box.x + box.width - 1, top + box.height - 1, colour);
      } else {
        fill_in_view(box, colour);
      }
    });
  }
  // The box at from, as the screen holds it, drawn again at x, y, whatever
  // the overlap; only where it lands inside what the screen holds. False,
  // drawing nothing, when the source is not all held (see holds).
  bool copy(const Box& from, std::int64_t x, std::int64_t y);

 private:
  struct Placement;
  Placement placement() const;
  void put_row_in_view(std::int64_t x, std::int64_t y, const std::uint8_t* pixels,
                       std::size_t count, bool mapped = true);
  // Points on one screen row, with the 16-bit rule for their places; pixel
  // values through the mapping, or colour indexes as they are (mapped false).
  void plot(std::int64_t column, std::int64_t row, const std::uint8_t* pixels, std::size_t count,
            bool mapped = true);
  void fill_in_view(const Box& box, std::uint8_t colour);
  // The screen box from desktop corners already clipped as the mode wants.
  void fill_screen(std::int64_t c1, std::int64_t r1, std::int64_t c2, std::int64_t r2,
                   std::uint8_t colour);
  // The part of a box that the screen holds (panned: the view; unpanned: the
  // screen under the status line).
  static Box held_part(const Placement& v, const Box& box);

  Platform& platform_;
  const FaultGuard& guard_;
  const PixelMapping& mapping_;
  const SessionState& session_;
  StaleAreas& stale_;
};

}  // namespace kestrel
