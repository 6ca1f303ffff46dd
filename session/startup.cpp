#include "session/startup.h"

#include "session/program.h"

namespace kestrel {

int run_program(Program& p) {
  try {
    end_program(p.platform);
  } catch (const ProgramEnd& end) {
    return end.exit_code;
  }
  return 0;
}

}  // namespace kestrel
