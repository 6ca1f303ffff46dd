// The host's clocks: the steady clock for pacing and for the keyboard's
// timing, and the time of day that the program reads as seconds since
// midnight.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>

namespace kestrel::host {

using SteadyClock = std::chrono::steady_clock;

// The steady clock in the kernel's ticks (a few milliseconds): read without
// touching the time-stamp counter, it costs a third of a precise read, and
// the keyboard's turn before every Raw row reads it.
SteadyClock::time_point coarse_now();
// The precise steady clock in milliseconds.
std::int64_t steady_ms();
// Local seconds since midnight, in hundredths, of the time wall_clock gives
// (the real-time clock when it is empty).
float seconds_since_midnight(const std::function<timespec()>& wall_clock);

}  // namespace kestrel::host
