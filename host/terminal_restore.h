// Putting the terminal back on every way out of the program: the ordinary
// end, an exception, and the signals that end a process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT), whose handler restores and then lets the signal end the
// program as it would have. Process-wide by nature: there is one terminal.
#pragma once

#include <termios.h>

namespace kestrel::host::terminal_restore {

// The keyboard's terminal and its modes as found at start.
void remember_input(int fd, const termios& original);
// The keyboard is in key mode (raw) with these modes, or back as found.
void input_in_key_mode(const termios* key_mode);
// The console's terminal has colours set that a reset must clear.
void output_attributes(int fd, bool changed);
// Both back as found. Safe inside a signal handler.
void restore_now();
// Installs the signal handlers (once; later calls do nothing).
void install_signal_handlers();

}  // namespace kestrel::host::terminal_restore
