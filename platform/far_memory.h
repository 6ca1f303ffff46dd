// A model of real-mode far memory: 64 KiB segments addressed by number, with
// offsets that wrap inside their segment. Both the program (its data segment)
// and the resident driver (its own records) live in one of these.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kestrel {

class FarMemory {
 public:
  static constexpr std::size_t segment_size = 0x10000;

  // Makes the segment exist (all zero) if it does not yet; returns its bytes.
  std::span<std::uint8_t, segment_size> segment(std::uint16_t number) {
    std::uint8_t* bytes = find(number);
    if (!bytes) {
      segments_.push_back({number, std::make_unique<std::array<std::uint8_t, segment_size>>()});
      bytes = segments_.back().bytes->data();
    }
    return std::span<std::uint8_t, segment_size>(bytes, segment_size);
  }

  // A byte of a segment that was never made reads as 0xFF, like open bus.
  std::uint8_t read(std::uint16_t seg, std::uint16_t offset) const {
    const std::uint8_t* bytes = find(seg);
    return bytes ? bytes[offset] : 0xFF;
  }

  // The bytes of a segment that was made, or null. A segment once made stays
  // where it is for the memory's life.
  std::uint8_t* find(std::uint16_t seg) {
    for (Segment& s : segments_) {
      if (s.number == seg) return s.bytes->data();
    }
    return nullptr;
  }
  const std::uint8_t* find(std::uint16_t seg) const {
    for (const Segment& s : segments_) {
      if (s.number == seg) return s.bytes->data();
    }
    return nullptr;
  }

  // Writes to a segment that was never made are lost, as on a PC with no RAM there.
  void write(std::uint16_t seg, std::uint16_t offset, std::uint8_t value) {
    if (std::uint8_t* bytes = find(seg)) bytes[offset] = value;
  }

 private:
  // A handful of segments (the program's data, the drivers' records, the
  // BIOS data area), looked up on every driver call: a short list searched
  // in order beats a tree.
  struct Segment {
    std::uint16_t number;
    std::unique_ptr<std::array<std::uint8_t, segment_size>> bytes;
  };
  std::vector<Segment> segments_;
};

}  // namespace kestrel
