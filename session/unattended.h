// Runs that need nobody at the keyboard: a session file played instead of a
// server ("/PLAY"), and a snapshot taken as soon as the picture is whole
// ("/SNAPSHOT"). Neither asks for a server nor waits 15 seconds for a key.
#pragma once

#include "platform/types.h"

namespace kestrel {

struct Program;

// "/PLAY": the driver serves a session file; the recording's ServerInit says
// the pixel format.
bool plays_file(const Program& p);
// "/SNAPSHOT" with a server: the first complete picture ends the run.
bool ends_at_first_picture(const Program& p);
// No prompts at the start and no 15-second wait before the picture.
bool asks_nothing(const Program& p);

// The start of the time a snapshot may take.
void start_picture_clock(Program& p);
// Ends the run with one line and exit code 1 when a snapshot's picture has
// not come whole within 30 seconds of the start.
void end_if_picture_late(Program& p);
// The program's picture_complete hook: the platform is told under "/EOF"
// and under "/SNAPSHOT" with a server, which then ends.
void first_picture_in(Program& p);

// "/PLAY": the pixel format of the recording's ServerInit (16 bytes) says how
// its pixels are shown, since the recording is in the format its viewer
// asked for and the one this viewer asks for goes nowhere. A format it cannot
// show ends the program with one line.
void take_recorded_pixel_format(Program& p, BytesView format);

}  // namespace kestrel
