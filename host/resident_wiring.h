// The emulated resident drivers as the program reaches them: far memory
// with the program's data segment and the BIOS data area, the TCP/IP driver
// behind interrupt 0x61 keeping its records in a segment of its own, and the
// mouse driver behind 0x33, fed by the window's pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/window.h"
#include "platform/far_memory.h"
#include "platform/platform.h"
#include "resident/mouse_driver.h"
#include "resident/resident_driver.h"

namespace kestrel::host {

class ResidentWiring {
 public:
  // The program's data segment; the driver keeps its records in its own.
  static constexpr std::uint16_t data_segment_number = 0x2000;
  static constexpr std::uint16_t receive_offset = 0x0100;
  static constexpr std::uint16_t send_offset = receive_offset + receive_area_size;
  static constexpr std::uint8_t driver_vector = 0x61;

  // A mouse is there when its window will be: known before any graphics.
  explicit ResidentWiring(bool mouse_attached);
  ResidentWiring(const ResidentWiring&) = delete;
  ResidentWiring& operator=(const ResidentWiring&) = delete;

  // Answers a software interrupt as the driver behind vector does (a vector
  // with none gives the registers back as issued). True when it was a read
  // of the TCP/IP driver that handed over bytes.
  bool interrupt(std::uint8_t vector, const RegisterBlock& in, RegisterBlock& out);
  std::uint8_t read_far_byte(std::uint16_t segment, std::uint16_t offset) {
    return memory_.read(segment, offset);
  }
  DataSegment data_segment() const;
  std::span<std::uint8_t> data_bytes(std::uint16_t offset, std::size_t length);

  FarMemory& memory() { return memory_; }
  resident::ResidentDriver& driver() { return driver_; }
  resident::MouseDriver& mouse() { return mouse_; }
  // Where the window's pointer goes: to the mouse driver.
  PointerSink& pointer_sink() { return mouse_feed_; }

 private:
  struct MouseFeed final : PointerSink {
    explicit MouseFeed(resident::MouseDriver& m) : mouse(m) {}
    void pointer_moved(int x, int y) override { mouse.move_to(x, y); }
    void pointer_button(int button, bool down, int x, int y) override {
      mouse.set_button(button, down, x, y);
    }
    void pointer_wheel(int steps) override { mouse.turn_wheel(steps); }
    void pointer_horizontal_wheel(int steps) override { mouse.turn_horizontal_wheel(steps); }
    resident::MouseDriver& mouse;
  };

  FarMemory memory_;
  resident::ResidentDriver driver_;
  resident::MouseDriver mouse_;
  MouseFeed mouse_feed_{mouse_};
};

}  // namespace kestrel::host
