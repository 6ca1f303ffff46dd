// Internals of the driver client shared by its operations: what every call
// does once its input words have been written.
#pragma once

#include <cstdint>

namespace kestrel {

struct Program;

// False while no detection has ever succeeded: vector 0 is no driver's.
bool driver_reachable(const Program& p);
// Issues input_block at driver_vector; the reply fills output_block.
// While the driver is unreachable no interrupt is issued, output_block keeps
// its words, last_error becomes err_badcall, and false is returned: the
// operation then takes no result from output_block.
bool driver_call(Program& p);
// last_error = low byte of the output dx; nothing when the call was
// not made (last_error already says err_badcall).
void record_error(Program& p, bool called);
// Input dx as the calls that carry a time-out send it.
std::uint16_t timeout_word(const Program& p);
// A field of the record the latest call left at output es:di (the
// configuration record of detection, a status record): width bytes (1-4) as a
// little-endian number. Each byte is read once, least significant first, its
// offset wrapping within the segment.
std::uint32_t output_record_value(Program& p, std::uint16_t offset, int width);

}  // namespace kestrel
