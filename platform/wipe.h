// Clearing bytes that held a secret (a password, a key): stores through a
// volatile pointer, which the compiler may not leave out as dead.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace kestrel {

template <class Byte>
void wipe(std::span<Byte> bytes) {
  volatile Byte* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i)
    p[i] = 0;
}

// The string's bytes, then the string itself emptied.
inline void wipe(std::string& s) {
  wipe(std::span<char>(s.data(), s.size()));
  s.clear();
}

}  // namespace kestrel
