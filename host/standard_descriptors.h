// Descriptors 0, 1 and 2 are the program's standard input, output and error.
// Started with one of them closed, the first file or socket opened would take
// its number, and text meant for the console would go there instead: into the
// server's connection. Opening /dev/null on each closed one first keeps the
// numbers taken.
#pragma once

namespace kestrel::host {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed; true
// when all three are open afterwards. Called first thing, before anything
// else opens a descriptor.
bool open_standard_descriptors();

}  // namespace kestrel::host
