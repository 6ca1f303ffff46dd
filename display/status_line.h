// The "/INFO" status line: the top text row describes each rectangle before
// it is drawn.
#pragma once

#include "platform/types.h"

namespace kestrel {

struct Program;
struct RectangleHeader;

// The 80 characters, blank-filled, that describe the rectangle.
Bytes status_line_text(const Program& p, const RectangleHeader& header);
// Colour 15, row 1 column 1, the text without a line end.
void show_status_line(Program& p, const RectangleHeader& header);

}  // namespace kestrel
