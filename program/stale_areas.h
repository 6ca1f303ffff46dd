// The parts of the desktop where the screen does not show what the server
// last drew: asked for again and not yet redrawn, or moved by a pan or a
// resize since. A copy from such a part would copy stale pixels, so a
// CopyRect whose source touches one asks for its destination again instead.
//
// The set is a few boxes. Drawing a rectangle the server sent cuts it out of
// every box (a box may split in up to four); when the boxes would outgrow
// their room they merge into the one box that holds them all, which only
// ever makes more of the screen count as stale, never less.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrel {

// A box of the desktop: its top-left corner and its size.
struct Box {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
  std::int64_t right() const { return x + width; }
  std::int64_t bottom() const { return y + height; }
  bool overlaps(const Box& o) const {
    return !empty() && !o.empty() && x < o.right() && o.x < right() && y < o.bottom() &&
           o.y < bottom();
  }
};

class StaleAreas {
 public:
  static constexpr std::size_t room = 16;

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  const Box& operator[](std::size_t i) const { return boxes_[i]; }

  bool touches(const Box& b) const {
    return std::any_of(boxes_.begin(), boxes_.begin() + static_cast<std::ptrdiff_t>(count_),
                       [&](const Box& s) { return s.overlaps(b); });
  }

  void add(const Box& b) {
    if (b.empty()) return;
    if (count_ == room) merge_all();
    boxes_[count_++] = b;
  }

  // The box now shows what the server drew there.
  void drawn(const Box& d) {
    if (d.empty()) return;
    std::array<Box, room> kept{};
    std::size_t n = 0;
    bool overflow = false;
    for (std::size_t i = 0; i < count_; ++i) {
      const Box& s = boxes_[i];
      if (!s.overlaps(d)) {
        keep(kept, n, s, overflow);
        continue;
      }
      // What of s lies above, below, left and right of d.
      const std::int64_t top = std::max(s.y, d.y);
      const std::int64_t bottom = std::min(s.bottom(), d.bottom());
      keep(kept, n, {s.x, s.y, s.width, top - s.y}, overflow);
      keep(kept, n, {s.x, bottom, s.width, s.bottom() - bottom}, overflow);
      keep(kept, n, {s.x, top, std::max(s.x, d.x) - s.x, bottom - top}, overflow);
      const std::int64_t right = std::min(s.right(), d.right());
      keep(kept, n, {right, top, s.right() - right, bottom - top}, overflow);
    }
    boxes_ = kept;
    count_ = n;
    if (overflow) {
      // Pieces that found no room were merged into the last one kept.
      merge_all();
    }
  }

  void clear() { count_ = 0; }

 private:
  void keep(std::array<Box, room>& kept, std::size_t& n, const Box& b, bool& overflow) {
    if (b.empty()) return;
    if (n < room) {
      kept[n++] = b;
      return;
    }
    kept[room - 1] = bounding(kept[room - 1], b);
    overflow = true;
  }

  static Box bounding(const Box& a, const Box& b) {
    const std::int64_t x = std::min(a.x, b.x);
    const std::int64_t y = std::min(a.y, b.y);
    return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
  }

  void merge_all() {
    Box all = boxes_[0];
    for (std::size_t i = 1; i < count_; ++i)
      all = bounding(all, boxes_[i]);
    boxes_[0] = all;
    count_ = 1;
  }

  std::array<Box, room> boxes_{};
  std::size_t count_ = 0;
};

}  // namespace kestrel
