// The program's entry: the start-up sequence, then the main loop until the
// program ends. Returns the exit code (0 at every ordinary end, 1 when the
// start failed, 255 after a fault report).
#pragma once

namespace kestrel {

struct Program;

// Timeout, detection, banner, the three prompts, defaults, close 0, open.
void start_up(Program& p);

int run_program(Program& p);

}  // namespace kestrel
