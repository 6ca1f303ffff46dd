// Moving the panning view over a desktop larger than the screen. The user's
// input decides when (the pointer held at an edge, Scroll Lock and the cursor
// keys); this moves the origin and asks for the picture there.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct Program;

// One step of the view: about a quarter of the screen.
inline constexpr std::int32_t pan_step_columns = 160;
inline constexpr std::int32_t pan_step_rows = 120;

// The origin nearest to `wanted` that keeps a view of `view` pixels inside a
// desktop of `desktop` pixels.
std::int32_t clamp_origin(std::int64_t wanted, std::int32_t desktop, std::int32_t view);

enum class ViewMove {
  moved,
  unchanged,  // no panning view, or already there
  refused,    // the driver had no room for the request: the view stays
};

// Moves the view's origin to x, y, kept within the desktop, together with a
// non-incremental FramebufferUpdateRequest for the new view, so the whole of
// it is drawn afresh. The view moves only when the driver takes the request
// (a server that has stopped reading would leave the screen showing one part
// of the desktop while clicks land in another).
ViewMove move_view(Program& p, std::int64_t x, std::int64_t y);
// Whether move_view moved the view.
bool move_view_to(Program& p, std::int64_t x, std::int64_t y);
bool move_view_by(Program& p, std::int64_t dx, std::int64_t dy);

// With Scroll Lock on (the PC's own meaning of the key) the cursor keys move
// the view instead of going to the server: the arrows by a step, PgUp and PgDn
// by a screen up or down, Home and End to the desktop's left or right edge.
// Whether the keystroke (one queue entry) is such a key and, if so, whether
// the view's move was refused (the key is then to wait and be tried again).
enum class PanKey { not_a_pan, done, refused };
PanKey pan_by_key(Program& p, BytesView entry, std::uint8_t keyboard_flags);

}  // namespace kestrel
