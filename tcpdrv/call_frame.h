// Internals of the driver client shared by its operations.
#pragma once

namespace kestrel {

struct Program;

// False while no detection has ever succeeded: vector 0 is no driver's.
bool driver_reachable(const Program& p);
// Issues input_block at driver_vector; the reply fills output_block.
void driver_call(Program& p);
// last_error = low byte of the output dx.
void record_error(Program& p);

}  // namespace kestrel
