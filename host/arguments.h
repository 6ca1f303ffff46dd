// The Unix command line, read before the program starts: the server it names
// answers the three prompts, long options become the DOS switches they stand
// for, KESTREL's switches come first, and --help, --version and usage errors
// end the run before it begins. The program itself still sees only a command
// tail and what its prompts read.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "host/command_tail.h"
#include "platform/types.h"

namespace kestrel::host {

struct Arguments {
  enum class Action {
    run,      // start the program with command_tail and answers
    help,     // print message on standard output, end with exit_code 0
    version,  // likewise
    fail,     // print message on standard error, end with exit_code 1
  };
  Action action = Action::run;
  int exit_code = 0;
  std::string message;  // whole lines, each ending in a newline
  Bytes command_tail;
  // Host, port and display, in the order the program asks for them; empty
  // when no server was named, and the program asks.
  std::vector<PromptAnswer> answers;
};

// arguments: the words after the program's name; environment_switches: the
// value of KESTREL, or null when it is not set.
Arguments parse_arguments(std::span<const char* const> arguments, const char* environment_switches);

// A switch of the command tail and the Unix forms that stand for it.
struct SwitchInfo {
  const char* dos;        // as the program finds it in the tail: "/INFO"
  char short_form;        // 'i' for -i; 0 for none
  const char* long_form;  // "info" for --info
  const char* help;       // one line for --help
};
std::span<const SwitchInfo> known_switches();

// A line of the help's environment or key list: a name and what it does.
struct HelpItem {
  const char* name;
  const char* help;
};
std::span<const HelpItem> environment_variables();
std::span<const HelpItem> keys();

std::string help_text();
std::string version_text();

}  // namespace kestrel::host
