#include "host/changed_area.h"

#include <algorithm>
#include <limits>

namespace kestrel::host {

namespace {

long area(const ScreenBox& b) {
  return static_cast<long>(b.right - b.left + 1) * (b.bottom - b.top + 1);
}

ScreenBox joined(const ScreenBox& a, const ScreenBox& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

bool contains(const ScreenBox& outer, const ScreenBox& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// What showing the union instead of the two costs in pixels shown twice or
// not drawn at all; at most 0 for a row that continues a box, or boxes that
// overlap by as much as the union adds.
long waste(const ScreenBox& a, const ScreenBox& b) {
  return area(joined(a, b)) - area(a) - area(b);
}

}  // namespace

void ChangedArea::add(int left, int top, int right, int bottom) {
  ScreenBox box{std::max(left, 0), std::max(top, 0), std::min(right, width_ - 1),
                std::min(bottom, height_ - 1)};
  if (box.left > box.right || box.top > box.bottom) return;
  // A decoder draws row after row, and pixel after pixel, of one box: the
  // latest box takes it almost always.
  if (count_ > 0) {
    ScreenBox& last = boxes_[count_ - 1];
    if (contains(last, box)) return;
    if (waste(last, box) <= 0) {
      last = joined(last, box);
      settle(count_ - 1);
      return;
    }
  }
  for (std::size_t i = 0; i < count_; ++i) {
    if (contains(boxes_[i], box)) return;
    if (waste(boxes_[i], box) <= 0) {
      boxes_[i] = joined(boxes_[i], box);
      settle(i);
      return;
    }
  }
  boxes_[count_++] = box;
  if (count_ <= max_boxes) return;
  // Too many: the pair whose union adds least becomes one.
  std::size_t best_a = 0;
  std::size_t best_b = 1;
  long best = std::numeric_limits<long>::max();
  for (std::size_t a = 0; a < count_; ++a) {
    for (std::size_t b = a + 1; b < count_; ++b) {
      const long w = waste(boxes_[a], boxes_[b]);
      if (w < best) {
        best = w;
        best_a = a;
        best_b = b;
      }
    }
  }
  boxes_[best_a] = joined(boxes_[best_a], boxes_[best_b]);
  boxes_[best_b] = boxes_[--count_];
  settle(best_a);
}

void ChangedArea::settle(std::size_t i) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t j = 0; j < count_; ++j) {
      if (j == i || waste(boxes_[i], boxes_[j]) > 0) continue;
      boxes_[i] = joined(boxes_[i], boxes_[j]);
      // The last box takes j's place; if that was box i, i follows it.
      boxes_[j] = boxes_[--count_];
      if (i == count_) i = j;
      merged = true;
      break;
    }
  }
}

}  // namespace kestrel::host
