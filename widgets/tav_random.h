#pragma once
// The one random source of the toolkit (value modulator, pools). It keeps
// the C library's range 0 .. 2147483647 so the formulas that divide by that
// range stay as they are, but it is seedable on its own, so tests can fix it
// without touching the global rand() state other code may depend on.
#include <cstdint>

namespace tav_random {

constexpr int32_t max_value = 2147483647;

// A number in 0 .. max_value.
int32_t next();
// Restarts the sequence; the same seed gives the same sequence.
void seed(uint32_t value);

}  // namespace tav_random
