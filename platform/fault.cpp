#include "platform/fault.h"

#include "platform/platform.h"

namespace kestrel {

std::string_view fault_message(FaultKind kind) {
  switch (kind) {
    case FaultKind::illegal_function_call:
      return "Illegal function call";
    case FaultKind::overflow:
      return "Overflow";
    case FaultKind::division_by_zero:
      return "Division by zero";
  }
  return "Illegal function call";
}

void end_program(Platform& platform, int exit_code) {
  platform.end_program();
  throw ProgramEnd{exit_code};
}

namespace {

// A stable 16-bit tag for a source file, shown as the segment of the fault's place.
// Only the file's own name counts, so the place does not depend on the build folder.
std::uint16_t file_tag(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::uint16_t h = 0x1F3D;
  for (char c : path)
    h = static_cast<std::uint16_t>(h * 31u + static_cast<unsigned char>(c));
  return h;
}

}  // namespace

void FaultGuard::handle(const Fault& fault, SourcePlace where) const {
  if (skip_faults) return;
  platform.report_fault(fault_message(fault.kind), file_tag(where.file),
                        static_cast<std::uint16_t>(where.line));
  throw ProgramEnd{255};
}

}  // namespace kestrel
