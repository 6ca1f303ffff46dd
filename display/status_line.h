// The "/INFO" status line: the top text row describes each rectangle before
// it is drawn.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kestrel {

struct Program;
struct RectangleHeader;

// The 80 characters, blank-filled, that describe the rectangle: the desktop's
// name, the rectangle's corners, the latest encoding seen and the viewport.
Bytes status_line_text(BytesView desktop_name, const RectangleHeader& header,
                       BytesView encoding_name, std::int16_t viewport_width,
                       std::int16_t viewport_height);
// The same from the program's values.
Bytes status_line_text(const Program& p, const RectangleHeader& header);
// Colour 15, row 1 column 1, the text without a line end.
void show_status_line(Program& p, const RectangleHeader& header);

}  // namespace kestrel
