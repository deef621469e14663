/*
 * Compares the ticks since the last fired period with a target recomputed from the given frame
 * rate on every call, so a new rate takes effect mid-period.
 */
#include <app/program/tav_frame_pacer.h>

#include <algorithm>
#include <cmath>

int tav_frame_pacer::clamp_framerate(int framerate) { return std::clamp(framerate, 1, 1000); }

double tav_frame_pacer::period_ms(int framerate) {
  return 1000.0 / static_cast<double>(clamp_framerate(framerate));
}

t_pace_result tav_frame_pacer::tick(int framerate) {
  ++tick_counter_;
  const double period = period_ms(framerate);
  t_pace_result result;
  result.elapsed = tick_counter_ - last_fired_tick_;
  // At 400 fps the period is 2.5 ticks: the carry runs 0, 0.5, 1.0, 0.5 and the intervals 2, 2, 3,
  // 2.
  const int64_t due = static_cast<int64_t>(std::floor(period) + carried_fraction_);
  if (result.elapsed < due) return result;
  result.overdue = result.elapsed > due;
  result.fire = true;
  last_fired_tick_ = tick_counter_;
  if (carried_fraction_ >= 1.0) carried_fraction_ -= 1.0;
  carried_fraction_ += std::fmod(period, 1.0);
  return result;
}

bool tav_frame_pacer::should_post(bool frame_in_progress, int perf_mode) {
  return perf_mode != 0 || !frame_in_progress;
}
