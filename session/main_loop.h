// The main loop: each pass checks the connection, reads what has arrived,
// hands the buffer to the handler of the protocol state, asks for the next
// incremental update once running, and gives the keyboard its turn.
#pragma once

#include "platform/types.h"

namespace kestrel {

struct Program;

// Passes until the program ends (it never returns normally).
[[noreturn]] void main_loop(Program& p);
// One pass.
void main_loop_pass(Program& p);
// Gives the stream layer the keyboard's turn while it waits, the user's turn
// before each row of a rectangle and the end at a closed connection (the
// program's hooks); start_up does it before anything else.
void install_session_hooks(Program& p);
// The normal end: text mode, colour 7 on 0, "Server disconnected!", close, end.
// A connection the driver never reported open adds why and ends with exit code 1.
[[noreturn]] void exit_disconnected(Program& p);

}  // namespace kestrel
