#pragma once
// Fair comparison of implementations on a shared machine. Each side of a
// comparison timed in a block of its own lands on whatever core the
// scheduler gives it, next to whatever else runs there, and the ratio then
// says more about the machine than about the code. Here the calling thread
// is pinned to the one core it runs on, and the candidates take turns
// (A, B, A, B, ...) for as many rounds as the time allows; every round
// yields one ratio, and the median of those is the result.
//
//   tav_bench::t_alternation run = tav_bench::alternate({a, b}, 1.0);
//   run.median_ratio(1, 0)   // how many times longer b takes than a
//
// A candidate must do the same work on every call and run on the calling
// thread (worker threads are not pinned).
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace tav_bench {

// Pins the calling thread to the core it runs on now, for the scope, and
// gives the thread its old affinity back afterwards.
class scoped_pin {
public:
  scoped_pin() {
    restore_ = sched_getaffinity(0, sizeof old_, &old_) == 0;
    core_ = sched_getcpu();
    if (core_ < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core_, &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~scoped_pin() {
    if (restore_) sched_setaffinity(0, sizeof old_, &old_);
  }
  scoped_pin(const scoped_pin&) = delete;
  scoped_pin& operator=(const scoped_pin&) = delete;

  bool pinned() const { return pinned_; }
  int core() const { return core_; }

private:
  cpu_set_t old_{};
  bool restore_ = false;
  bool pinned_ = false;
  int core_ = -1;
};

inline double median_of(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
  double median = values[middle];
  if (values.size() % 2 == 0) {
    const double below =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    median = (median + below) / 2.0;
  }
  return median;
}

// Seconds of every call, per candidate and round.
struct t_alternation {
  std::vector<std::vector<double>> seconds;  // [candidate][round]
  int core = -1;                             // the core all calls ran on; -1 when not pinned

  size_t rounds() const { return seconds.empty() ? 0 : seconds.front().size(); }
  double median_seconds(size_t candidate) const { return median_of(seconds[candidate]); }
  double best_seconds(size_t candidate) const {
    return *std::min_element(seconds[candidate].begin(), seconds[candidate].end());
  }
  // Median over the rounds of seconds[numerator] / seconds[denominator].
  double median_ratio(size_t numerator, size_t denominator) const {
    std::vector<double> ratios;
    for (size_t round = 0; round < rounds(); ++round)
      ratios.push_back(seconds[numerator][round] / seconds[denominator][round]);
    return median_of(ratios);
  }
  // Median over the rounds of min(seconds[others...]) / seconds[candidate]:
  // how many times faster the candidate is than the fastest of the others
  // in the same round.
  double median_speedup_over_fastest(size_t candidate, const std::vector<size_t>& others) const {
    std::vector<double> ratios;
    for (size_t round = 0; round < rounds(); ++round) {
      double fastest = seconds[others.front()][round];
      for (size_t other : others) fastest = std::min(fastest, seconds[other][round]);
      ratios.push_back(fastest / seconds[candidate][round]);
    }
    return median_of(ratios);
  }
};

// Runs the candidates in turn on one pinned core: one warm-up call each,
// then rounds of one call per candidate (the order rotating each round, so
// that no candidate always follows the same one) until `seconds` have passed
// and at least `min_rounds` rounds are done.
inline t_alternation alternate(const std::vector<std::function<void()>>& candidates, double seconds,
                               int min_rounds = 5) {
  using clock = std::chrono::steady_clock;
  t_alternation result;
  result.seconds.resize(candidates.size());
  if (candidates.empty()) return result;
  scoped_pin pin;
  result.core = pin.pinned() ? pin.core() : -1;
  for (const auto& candidate : candidates) candidate();
  const auto start = clock::now();
  for (int round = 0;; ++round) {
    for (size_t turn = 0; turn < candidates.size(); ++turn) {
      const size_t index = (turn + static_cast<size_t>(round)) % candidates.size();
      const auto t0 = clock::now();
      candidates[index]();
      result.seconds[index].push_back(std::chrono::duration<double>(clock::now() - t0).count());
    }
    const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
    if (round + 1 >= min_rounds && elapsed >= seconds) break;
  }
  return result;
}

}  // namespace tav_bench
