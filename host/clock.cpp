/*
 * Reads the system's clocks and turns each reading into the form its caller works with.
 */
#include "host/clock.h"

namespace kestrel::host {

SteadyClock::time_point coarse_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return SteadyClock::time_point(std::chrono::seconds(ts.tv_sec) +
                                 std::chrono::nanoseconds(ts.tv_nsec));
}

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             SteadyClock::now().time_since_epoch())
      .count();
}

float seconds_since_midnight(const std::function<timespec()>& wall_clock) {
  timespec ts{};
  if (wall_clock) {
    ts = wall_clock();
  } else {
    ::clock_gettime(CLOCK_REALTIME, &ts);
  }
  tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  // Nanoseconds are cut to whole hundredths before the float division: 01:00:00 and 129,999,999 ns
  // make 360012, so the result is 3600.12.
  const long hundredths =
      (local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec) * 100L + ts.tv_nsec / 10'000'000L;
  return static_cast<float>(hundredths) / 100.0f;
}

}  // namespace kestrel::host
