#pragma once
// The thread that paces the program: it wakes at absolute 1 ms deadlines
// (start + k ms, so lateness never accumulates) and calls its tick function
// on every one. Ticks missed while the thread was late run back to back
// until it has caught up, so the pacing arithmetic sees every tick.
// Stopped by a flag and joined.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// Where the timer takes its time from; the host clock by default, a
// scripted one in tests.
class tav_tick_clock {
public:
  virtual ~tav_tick_clock() = default;
  virtual int64_t now_us() = 0;
  virtual void sleep_until_us(int64_t deadline_us) = 0;
};

tav_tick_clock& host_tick_clock();

class tav_timer {
public:
  static constexpr int64_t tick_us = 1000;

  explicit tav_timer(tav_tick_clock& clock = host_tick_clock());
  ~tav_timer();  // stops and joins
  tav_timer(const tav_timer&) = delete;
  tav_timer& operator=(const tav_timer&) = delete;

  // Records the start time and runs the thread. `on_tick` runs on the timer
  // thread for every tick while `skip` (may be null) is false.
  void start(std::function<void()> on_tick, const std::atomic<bool>* skip = nullptr);
  // Sets the stop flag and joins; the thread ends within one tick.
  void stop();

  bool running() const { return thread_.joinable(); }
  int64_t start_time_us() const { return start_us_; }
  // Whether the raised scheduling was granted (known once the thread runs).
  bool priority_raised() const { return priority_raised_.load(); }

private:
  void entry();

  tav_tick_clock& clock_;
  std::function<void()> on_tick_;
  const std::atomic<bool>* skip_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<bool> priority_raised_{false};
  int64_t start_us_ = 0;
  std::thread thread_;
};
