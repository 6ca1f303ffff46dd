#include "host/terminal_restore.h"

#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace kestrel::host::terminal_restore {

namespace {

// Read by the signal handlers, so plain data written before it matters.
int input_fd = -1;
termios original_modes{};
termios key_modes{};
volatile std::sig_atomic_t have_original = 0;
volatile std::sig_atomic_t keys_active = 0;
int output_fd = -1;
volatile std::sig_atomic_t output_changed = 0;

void on_ending_signal(int sig) {
  restore_now();
  // SA_RESETHAND put the default action back: the signal now ends the
  // program as it would have without this handler.
  ::raise(sig);
}

void on_continue(int) {
  // A job stopped and resumed: the shell may have reset the terminal.
  if (have_original && keys_active) ::tcsetattr(input_fd, TCSANOW, &key_modes);
}

}  // namespace

void remember_input(int fd, const termios& original) {
  input_fd = fd;
  original_modes = original;
  have_original = 1;
}

void input_in_key_mode(const termios* key_mode) {
  if (key_mode) {
    key_modes = *key_mode;
    keys_active = 1;
  } else {
    keys_active = 0;
  }
}

void output_attributes(int fd, bool changed) {
  output_fd = fd;
  output_changed = changed ? 1 : 0;
}

void restore_now() {
  if (have_original && keys_active) {
    ::tcsetattr(input_fd, TCSANOW, &original_modes);
    keys_active = 0;
  }
  if (output_changed && output_fd >= 0) {
    static const char reset[] = "\x1b[0m";
    [[maybe_unused]] const auto n = ::write(output_fd, reset, sizeof reset - 1);
    output_changed = 0;
  }
}

void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction ending {};
  ending.sa_handler = on_ending_signal;
  sigemptyset(&ending.sa_mask);
  ending.sa_flags = SA_RESETHAND;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    ::sigaction(sig, &ending, nullptr);
  struct sigaction resume {};
  resume.sa_handler = on_continue;
  sigemptyset(&resume.sa_mask);
  resume.sa_flags = SA_RESTART;
  ::sigaction(SIGCONT, &resume, nullptr);
}

}  // namespace kestrel::host::terminal_restore
