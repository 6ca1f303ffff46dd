// The part of the screen drawn since the window last showed it, kept as a
// few boxes: a window shows only those, so a ticking clock costs the clock's
// pixels rather than the whole picture. Neighbouring and overlapping boxes
// are merged when the merge adds little, and when there are too many the two
// whose union adds least are merged, so what is kept always covers every
// pixel drawn and never grows without bound.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace kestrel::host {

// A box of screen pixels, both corners included.
struct ScreenBox {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;
  friend bool operator==(const ScreenBox&, const ScreenBox&) = default;
};

class ChangedArea {
 public:
  static constexpr std::size_t max_boxes = 8;

  ChangedArea(int width, int height) : width_(width), height_(height) {}

  // Pixels left..right of rows top..bottom (both included, each pair in
  // order) were drawn; only what lies on the screen counts.
  void add(int left, int top, int right, int bottom);
  // The whole screen was drawn.
  void add_all() { add(0, 0, width_ - 1, height_ - 1); }
  void clear() { count_ = 0; }
  bool empty() const { return count_ == 0; }
  std::span<const ScreenBox> boxes() const { return {boxes_.data(), count_}; }

 private:
  // Merges box i with any other box it merges well with, until none does.
  void settle(std::size_t i);

  int width_;
  int height_;
  // One more than kept, for the box that makes the list too long.
  std::array<ScreenBox, max_boxes + 1> boxes_{};
  std::size_t count_ = 0;
};

}  // namespace kestrel::host
