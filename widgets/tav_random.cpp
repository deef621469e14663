#include <widgets/tav_random.h>

#include <random>

namespace {

// minstd_rand yields 1 .. 2147483646; the modulator's formulas expect the
// C library's 0 .. 2147483647, which this range lies inside.
std::minstd_rand& engine() {
  static std::minstd_rand generator(1u);
  return generator;
}

}  // namespace

namespace tav_random {

int32_t next() { return static_cast<int32_t>(engine()()); }

void seed(uint32_t value) { engine().seed(value == 0 ? 1u : value); }

}  // namespace tav_random
