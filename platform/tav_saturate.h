#pragma once
// Converting a double to an integer is undefined when the value does not
// fit; numbers from files, formulas and the network can be anything.
#include <cmath>
#include <limits>
#include <type_traits>

// Truncates towards zero like static_cast, but NaN gives 0 and a value
// beyond the range of Int gives the nearest limit (infinities included).
template <typename Int>
constexpr Int tav_saturating_cast(double value) {
  static_assert(std::is_integral<Int>::value && sizeof(Int) <= 8, "an integer type of at most 64 bits");
  // Both limits as doubles are exact or round up to a power of two, so the
  // comparisons hold at the edges.
  constexpr double high = static_cast<double>(std::numeric_limits<Int>::max());
  constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
  if (value != value) return 0;
  if (value >= high) return std::numeric_limits<Int>::max();
  if (value <= low) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

// True when `value` truncated towards zero fits Int without saturating.
template <typename Int>
inline bool tav_fits_integer(double value) {
  // One past the largest value, a power of two and so exact as a double.
  constexpr double past_high = 2.0 * static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1);
  constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
  const double truncated = std::trunc(value);
  return truncated >= low && truncated < past_high;
}
