// The "/INFO" status line: the top text row describes each rectangle before
// it is drawn.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct Program;
struct RectangleHeader;

// The 80 characters, blank-filled, that describe the rectangle: the desktop's
// name, the rectangle's corners, the latest encoding seen and, in brackets,
// what the screen shows.
Bytes status_line_text(BytesView desktop_name, const RectangleHeader& header,
                       BytesView encoding_name, BytesView where);
// The same from the program's values: the viewport's size ("640x464
// viewport"), or where a panned view stands ("view 384,288 of 1024x768").
Bytes status_line_text(const Program& p, const RectangleHeader& header);
// Colour 15, row 1 column 1, the text without a line end.
void show_status_line(Program& p, const RectangleHeader& header);

// The server's answer to "/RESIZE"'s request for a width x height desktop,
// in words, blank-filled to 80: "Resize to 640x464: desktop resized" for
// status 0, "not allowed" (1), "refused: out of resources" (2), "refused:
// invalid layout" (3), "forwarded" (4), "refused, status N" for any other.
Bytes resize_answer_text(std::int32_t width, std::int32_t height, std::int32_t status);
// The same on the status line, as show_status_line writes it.
void show_resize_answer(Program& p, std::int32_t width, std::int32_t height, std::int32_t status);

}  // namespace kestrel
