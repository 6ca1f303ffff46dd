// Faults and the end of the program.
//
// A fault is a named error that an operation raises on a value it cannot
// take. Until the first key event is built a fault ends the program through
// the platform's fault report; from then on the step that raised it is simply
// abandoned. Every step that can raise runs through one of the three guards
// below, so a reader sees at a glance which steps are guarded:
//
//   step(g, [&] { ... });                 an action: a fault abandons it
//   if (holds(g, [&] { return c; }))      a condition: a fault counts as held
//   while (continues(g, [&] { ... }))     a loop's own test: a fault ends the loop
//
// Inside a loop body each action is its own step, so a fault goes on with the
// next action of the same pass.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrel {

class Platform;

enum class FaultKind { illegal_function_call, overflow, division_by_zero };

// The message exactly as the user sees it.
std::string_view fault_message(FaultKind kind);

struct Fault {
  FaultKind kind;
};

[[noreturn]] inline void raise_fault(FaultKind kind) {
  throw Fault{kind};
}

// Thrown to unwind the whole program when it ends; never caught by a guard.
// Where a guarded step stands in the source, taken at the call site. Built on
// the compilers' builtins so that every compiler we build with has it.
struct SourcePlace {
  const char* file;
  unsigned line;
  static constexpr SourcePlace current(const char* file = __builtin_FILE(),
                                       unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

struct ProgramEnd {
  int exit_code;
};

// The end of the program: the platform restores its start-up mode, then the
// program unwinds with the exit code: 0 at every ordinary end, 1 when the
// start failed (the session never got going).
[[noreturn]] void end_program(Platform& platform, int exit_code = 0);

// What a guard needs: where to report, and whether faults are skipped now.
struct FaultGuard {
  Platform& platform;
  const bool& skip_faults;

  // Reports and ends the program, or returns when the fault is to be skipped.
  void handle(const Fault& fault, SourcePlace where) const;
  // Whether a fault would now be skipped, for code that can tell in advance
  // that a step would fault and need not run it.
  bool skipping() const { return skip_faults; }
};

template <class Action>
void step(const FaultGuard& guard, Action&& action, SourcePlace where = SourcePlace::current()) {
  try {
    action();
  } catch (const Fault& fault) {
    guard.handle(fault, where);
  }
}

template <class Condition>
bool holds(const FaultGuard& guard, Condition&& condition,
           SourcePlace where = SourcePlace::current()) {
  try {
    return condition();
  } catch (const Fault& fault) {
    guard.handle(fault, where);
    return true;
  }
}

template <class Condition>
bool continues(const FaultGuard& guard, Condition&& condition,
               SourcePlace where = SourcePlace::current()) {
  try {
    return condition();
  } catch (const Fault& fault) {
    guard.handle(fault, where);
    return false;
  }
}

// Converts a value the program computed in a wider type into a 16-bit
// graphics coordinate or count, raising "Overflow" when it does not fit.
inline std::int16_t to_int16(std::int64_t value) {
  if (value < -32768 || value > 32767) raise_fault(FaultKind::overflow);
  return static_cast<std::int16_t>(value);
}

}  // namespace kestrel
