#include "host/wait_stretch.h"

#include <algorithm>
#include <bit>

namespace kestrel::host {

void WaitStretch::network_woke(int asked, bool wrote, std::chrono::steady_clock::duration slept) {
  // Only a wait that follows something asked of the server, and of the kind
  // that may stretch, tells how promptly the server answers.
  if (!wrote || asked >= stretched_ms) return;
  prompt_wakes_ = static_cast<std::uint16_t>(prompt_wakes_ << 1 | (slept < prompt ? 1 : 0));
  wakes_ = std::min(wakes_ + 1, judged);
  if (wakes_ < judged) return;
  const int prompt_count = std::popcount(prompt_wakes_);
  if (!stretching_ && prompt_count <= stretch_at_most) stretching_ = true;
  if (stretching_ && prompt_count >= shrink_at_least) stretching_ = false;
}

}  // namespace kestrel::host
