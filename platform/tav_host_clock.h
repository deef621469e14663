#pragma once
// The host clock: monotonic, in microseconds, with absolute waits, so that a
// pacing loop that sleeps until a deadline never accumulates drift.
#include <cstdint>

namespace tav_host_clock {

// Microseconds of CLOCK_MONOTONIC.
int64_t now_us();

// Sleeps until now_us() >= deadline_us (returns at once when it has passed).
void sleep_until_us(int64_t deadline_us);

}  // namespace tav_host_clock
