// The program's entry: the start-up sequence, then the main loop until the
// program ends. Returns the exit code (0 at every ordinary end, 1 when the
// start failed, 255 after a fault report).
#pragma once

namespace kestrel {

struct Program;

// The switches of the command tail into the program's settings: once, first
// of all; every later question about a switch asks the settings.
void read_settings(Program& p);

// The settings, timeout, detection, banner, the three prompts, defaults,
// close 0, open.
void start_up(Program& p);

int run_program(Program& p);

}  // namespace kestrel
