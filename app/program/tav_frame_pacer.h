#pragma once
// The frame pacing arithmetic of the frame timer. It runs once per 1 ms
// tick on the timer thread and decides whether a frame period has ended.
// A period of 1000 / framerate ms is split into whole ticks, and the
// fraction is carried so that the average interval is exact: at 30 fps the
// intervals are 33, 33, 34 ms and so on.
//
// The class holds no clock of its own: ticks are counted, so a test drives
// it tick by tick and the thread that owns it decides when a tick happens.
#include <cstdint>

struct t_pace_result {
  bool fire = false;     // a frame period has ended on this tick
  bool overdue = false;  // it ended later than it was due (framerate raised mid-period)
  int64_t elapsed = 0;   // ticks since the last period ended
};

class tav_frame_pacer {
public:
  // "framerate" is clamped to 1..1000 before it divides anything.
  static int clamp_framerate(int framerate);
  static double period_ms(int framerate);

  // One tick at the given frame rate.
  t_pace_result tick(int framerate);

  // Whether a period that ended is handed to the main thread as a frame:
  // a period that ends while a frame is still running is dropped, not
  // deferred, unless the performance mode asks for every frame.
  static bool should_post(bool frame_in_progress, int perf_mode);

  int64_t ticks() const { return tick_counter_; }
  double carried_fraction() const { return carried_fraction_; }

private:
  int64_t tick_counter_ = 0;
  int64_t last_fired_tick_ = 0;
  double carried_fraction_ = 0.0;
};
