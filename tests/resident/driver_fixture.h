// A fresh driver over its own far memory, and the register blocks a program
// would issue to it, for the driver's tests.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/far_memory.h"
#include "platform/tcp_driver.h"
#include "resident/resident_driver.h"

namespace kestrel::resident::testing {

// What a status call answered.
struct Status {
  std::uint8_t state;
  std::uint8_t error;
  std::uint16_t waiting;
  std::uint16_t es;
  std::uint16_t di;
};

inline std::uint8_t dl(const RegisterBlock& r) {
  return static_cast<std::uint8_t>(r.dx);
}
inline std::uint8_t dh(const RegisterBlock& r) {
  return static_cast<std::uint8_t>(r.dx >> 8);
}

struct DriverTest : ::testing::Test {
  // The program's data segment, with room for its areas.
  static constexpr std::uint16_t data_segment = 0x1000;
  static constexpr std::uint16_t receive_offset = 0x2000;
  static constexpr std::uint16_t send_offset = 0x4000;
  // 127.0.0.1 as the open call carries it: DI = b1 + 256 b2, SI = b3 + 256 b4.
  static constexpr std::uint16_t loopback_di = 127;
  static constexpr std::uint16_t loopback_si = 0x0100;

  FarMemory memory;
  ResidentDriver driver{memory};

  DriverTest() { memory.segment(data_segment); }

  RegisterBlock call(const RegisterBlock& in) {
    RegisterBlock out;
    driver.interrupt(in, out);
    return out;
  }

  // An active open to 127.0.0.1:port; out.bx is the handle.
  RegisterBlock open(std::uint16_t port, std::uint16_t ticks = 18) {
    return call({.ax = function::active_open,
                 .cx = port,
                 .dx = ticks,
                 .si = loopback_si,
                 .di = loopback_di});
  }
  RegisterBlock listen(std::uint16_t port) {
    return call({.ax = function::passive_open, .bx = port});
  }
  RegisterBlock close(std::uint16_t handle) {
    return call({.ax = function::close, .bx = handle, .dx = 18});
  }

  Status status(std::uint16_t handle) {
    const RegisterBlock out = call({.ax = function::status, .bx = handle});
    return {dh(out), dl(out), out.ax, out.es, out.di};
  }

  // A read into the data segment at offset; returns the bytes the driver
  // placed there (AX of them) and leaves the registers in *out.
  std::string read(std::uint16_t handle, std::uint16_t offset = receive_offset,
                   std::uint16_t count = 4096, RegisterBlock* out = nullptr) {
    const RegisterBlock r = call({.ax = function::read,
                                  .bx = handle,
                                  .cx = count,
                                  .dx = 91,
                                  .di = offset,
                                  .es = data_segment});
    if (out) *out = r;
    std::string got;
    for (std::uint16_t i = 0; i < r.ax; ++i) {
      got.push_back(
          static_cast<char>(memory.read(data_segment, static_cast<std::uint16_t>(offset + i))));
    }
    return got;
  }

  // Places the bytes at offset in the data segment and writes them.
  RegisterBlock write(std::uint16_t handle, const std::string& bytes, std::uint16_t ticks = 18,
                      std::uint16_t offset = send_offset) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      memory.write(data_segment, static_cast<std::uint16_t>(offset + i),
                   static_cast<std::uint8_t>(bytes[i]));
    }
    return call({.ax = function::write,
                 .bx = handle,
                 .cx = static_cast<std::uint16_t>(bytes.size()),
                 .dx = ticks,
                 .di = offset,
                 .es = data_segment});
  }

  // Bytes of the driver's own segment.
  std::uint8_t driver_byte(std::uint16_t offset) const {
    return memory.read(ResidentDriver::segment, offset);
  }
  std::uint16_t driver_word(std::uint16_t offset) const {
    return static_cast<std::uint16_t>(driver_byte(offset) |
                                      driver_byte(static_cast<std::uint16_t>(offset + 1)) << 8);
  }
  std::uint32_t driver_long(std::uint16_t offset) const {
    return driver_word(offset) |
           static_cast<std::uint32_t>(driver_word(static_cast<std::uint16_t>(offset + 2))) << 16;
  }
  std::string driver_address(std::uint16_t offset) const {
    std::string text;
    for (std::uint16_t i = 0; i < 4; ++i) {
      if (i) text += '.';
      text += std::to_string(driver_byte(static_cast<std::uint16_t>(offset + i)));
    }
    return text;
  }

  // Waits, the way the host does (on the driver's poll set), until the status
  // of the handle satisfies pred; false when it has not within the limit.
  template <class Pred>
  bool status_until(std::uint16_t handle, Pred pred, int limit_ms = 2000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!pred(status(handle))) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::vector<pollfd> fds;
      driver.append_poll_fds(fds);
      ::poll(fds.data(), fds.size(), 10);
    }
    return true;
  }
  // Waits until at least n received bytes wait in the handle.
  bool waiting_at_least(std::uint16_t handle, std::uint16_t n) {
    return status_until(handle, [n](const Status& s) { return s.waiting >= n; });
  }
};

}  // namespace kestrel::resident::testing
