// The emulated resident TCP/IP driver: the register interface of software
// interrupt 0x61 over host TCP sockets, as a DOS PC's resident driver would
// answer it. It reaches the program's bytes only through far memory, and keeps
// its own configuration and status records in a segment of its own.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/far_memory.h"
#include "platform/types.h"

namespace kestrel::resident {

class ResidentDriver {
 public:
  // The driver's own segment in far memory (configuration and status records).
  static constexpr std::uint16_t segment = 0xC800;

  explicit ResidentDriver(FarMemory& memory);
  ~ResidentDriver();
  ResidentDriver(const ResidentDriver&) = delete;
  ResidentDriver& operator=(const ResidentDriver&) = delete;

  // Answers one software interrupt: in holds the registers as issued, out
  // receives all ten as the driver leaves them.
  void interrupt(const RegisterBlock& in, RegisterBlock& out);

  // Appends the sockets whose readiness should end the host's input wait
  // (readable data, a connection completing, a peer closing).
  void append_poll_fds(std::vector<pollfd>& fds) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrel::resident
