// SetColourMapEntries sets palette entries; Bell sounds the speaker.
#pragma once

#include <cstdint>

namespace kestrel {

struct Program;

// A 16-bit colour-map component as a 6-bit palette component: round(c x 63 / 65535).
std::uint8_t palette_component(std::int32_t component);

// Expects SetColourMapEntries at the front; waits for and consumes its header
// and every entry as they arrive; entries past 15 are consumed and unused.
void handle_colour_map(Program& p);
// Expects Bell (one byte) at the front; consumes it and beeps, at most once
// in a quarter of a second: a Bell sooner than that is consumed unheard,
// together with the Bells that follow it in receive_buffer.
void handle_bell(Program& p);

}  // namespace kestrel
