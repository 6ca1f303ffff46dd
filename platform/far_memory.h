// A model of real-mode far memory: 64 KiB segments addressed by number, with
// offsets that wrap inside their segment. Both the program (its data segment)
// and the resident driver (its own records) live in one of these.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>

namespace kestrel {

class FarMemory {
 public:
  static constexpr std::size_t segment_size = 0x10000;

  // Makes the segment exist (all zero) if it does not yet; returns its bytes.
  std::span<std::uint8_t, segment_size> segment(std::uint16_t number) {
    auto& slot = segments_[number];
    if (!slot) slot = std::make_unique<std::array<std::uint8_t, segment_size>>();
    return std::span<std::uint8_t, segment_size>(*slot);
  }

  // A byte of a segment that was never made reads as 0xFF, like open bus.
  std::uint8_t read(std::uint16_t seg, std::uint16_t offset) const {
    auto it = segments_.find(seg);
    return it == segments_.end() ? 0xFF : (*it->second)[offset];
  }

  // The bytes of a segment that was made, or null.
  std::uint8_t* find(std::uint16_t seg) {
    auto it = segments_.find(seg);
    return it == segments_.end() ? nullptr : it->second->data();
  }

  // Writes to a segment that was never made are lost, as on a PC with no RAM there.
  void write(std::uint16_t seg, std::uint16_t offset, std::uint8_t value) {
    auto it = segments_.find(seg);
    if (it != segments_.end()) (*it->second)[offset] = value;
  }

 private:
  std::map<std::uint16_t, std::unique_ptr<std::array<std::uint8_t, segment_size>>> segments_;
};

}  // namespace kestrel
