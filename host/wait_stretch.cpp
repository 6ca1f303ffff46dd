#include "host/wait_stretch.h"

#include <algorithm>
#include <bit>

namespace kestrel::host {

int WaitStretch::begin_wait(int asked) {
  if (stretched_left_ == 0 || asked >= stretched_ms) return asked;
  if (--stretched_left_ == 0) {
    // The spell is over: a fresh judgement, of waits as asked.
    prompt_wakes_ = 0;
    wakes_ = 0;
  }
  return stretched_ms;
}

void WaitStretch::network_woke(int asked, int bound, bool wrote,
                               std::chrono::steady_clock::duration slept) {
  // Only a wait as asked, short, and after something asked of the server
  // tells how promptly the server answers.
  if (!wrote || asked >= stretched_ms || bound != asked || stretching()) return;
  prompt_wakes_ = static_cast<std::uint16_t>(prompt_wakes_ << 1 | (slept < prompt ? 1 : 0));
  wakes_ = std::min(wakes_ + 1, judged);
  if (wakes_ == judged && std::popcount(prompt_wakes_) <= stretch_at_most) {
    stretched_left_ = stretched_waits;
  }
}

}  // namespace kestrel::host
