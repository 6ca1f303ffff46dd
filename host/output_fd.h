// Writing to a file descriptor whole, through interruptions and short writes.
#pragma once

#include <string_view>

namespace kestrel::host {

// Writes every byte unless the descriptor fails (a closed pipe, say); output
// that cannot be written is dropped, never retried for ever.
void write_all(int fd, std::string_view bytes);

}  // namespace kestrel::host
