// The pseudo-rectangles that say the desktop has changed size: DesktopSize
// and ExtendedDesktopSize, which servers announce before or after a resize
// (and ExtendedDesktopSize after every request that asks for the whole view).
#pragma once

#include <cstdint>

namespace kestrel {

struct Program;
struct RectangleHeader;

// DesktopSize: the header's width and height are the desktop's new size.
void handle_desktop_size(Program& p, const RectangleHeader& header);
// ExtendedDesktopSize: the header's x is the reason (1: this client asked),
// y the status, width and height the new size; its screens follow, up to
// 255 of 16 bytes, and are consumed as they arrive. A refused request of
// this client's (reason 1, status not 0) changes nothing. The answer to
// "/RESIZE"'s request is shown on the status line in words; the first
// rectangle of a session under "/RESIZE" makes that request.
void handle_extended_desktop_size(Program& p, const RectangleHeader& header);

// "/RESIZE": SetDesktopSize for a desktop exactly the picture's size (640 x
// 480, or 640 x 464 under the status line) as one screen at 0,0 with the
// server's first screen's id and flags. Sent once: asked_desktop_size is set
// when the driver has taken it.
void ask_for_screen_size(Program& p, std::uint32_t screen_id, std::uint32_t screen_flags);

// The desktop now has this size: the viewport is fixed anew as at ServerInit,
// the view kept inside the desktop, the screen beyond the desktop made black,
// and the whole view asked for afresh. The same size again changes nothing
// and asks for nothing (servers repeat it after every full request).
void resize_desktop(Program& p, std::int32_t width, std::int32_t height);

}  // namespace kestrel
