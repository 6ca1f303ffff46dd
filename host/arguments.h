// The Unix command line, read before the program starts: the server it names
// answers the three prompts, long options become the DOS switches they stand
// for, KESTREL's switches come first, and --help, --version and usage errors
// end the run before it begins. The program itself sees a command tail, what
// its prompts read and the values of the switches that carry one.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "host/command_tail.h"
#include "platform/types.h"
#include "program/switches.h"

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
  // The switches that carry a value, each as typed; kept out of the tail.
  Switches switches;
  // Host, port and display, in the order the program asks for them; empty
  // when no server was named, and the program asks.
  std::vector<PromptAnswer> answers;
};

// arguments: the words after the program's name; environment_switches: the
// value of KESTREL, or null when it is not set; table: the switches known.
Arguments parse_arguments(std::span<const char* const> arguments, const char* environment_switches,
                          std::span<const SwitchRow> table = switch_table());

// A switch of the command tail and the Unix forms that stand for it.
using SwitchInfo = SwitchRow;
std::span<const SwitchInfo> known_switches();

// A line of the help's environment or key list: a name and what it does.
struct HelpItem {
  const char* name;
  const char* help;
};
std::span<const HelpItem> environment_variables();
std::span<const HelpItem> keys();

std::string help_text(std::span<const SwitchRow> table = switch_table());
std::string version_text();

}  // namespace kestrel::host
