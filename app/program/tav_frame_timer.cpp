/*
 * Runs a callback on its own thread at fixed deadlines counted from a recorded start time, reading
 * time through a replaceable clock.
 */
#include <app/program/tav_frame_timer.h>

#include <platform/tav_host_clock.h>
#include <platform/tav_thread_priority.h>

#include <app/tav_errors.h>

namespace {

class host_clock final : public tav_tick_clock {
public:
  int64_t now_us() override { return tav_host_clock::now_us(); }
  void sleep_until_us(int64_t deadline_us) override { tav_host_clock::sleep_until_us(deadline_us); }
};

}  // namespace

tav_tick_clock& host_tick_clock() {
  static host_clock clock;
  return clock;
}

tav_timer::tav_timer(tav_tick_clock& clock) : clock_(clock) {}

tav_timer::~tav_timer() { stop(); }

void tav_timer::start(std::function<void()> on_tick, const std::atomic<bool>* skip) {
  // A second start while the thread exists changes nothing; after stop the timer can be started
  // again.
  if (thread_.joinable()) return;
  on_tick_ = std::move(on_tick);
  skip_ = skip;
  stop_.store(false);
  start_us_ = clock_.now_us();
  thread_ = std::thread([this] { entry(); });
}

void tav_timer::stop() {
  stop_.store(true);
  // Must not be reached from within on_tick, because a thread cannot join itself.
  if (thread_.joinable()) thread_.join();
}

void tav_timer::entry() {
  priority_raised_.store(tav_thread_priority::raise_current_thread());
  if (!priority_raised_.load()) {
    // Without the right to real-time scheduling the ticks still come, only
    // with more jitter; say so once.
    log_message("Couldn't set thread precedence policy");
  }
  int64_t offset_us = tick_us;
  while (!stop_.load(std::memory_order_relaxed)) {
    clock_.sleep_until_us(start_us_ + offset_us);
    // Checked again because stop may have come during the sleep.
    if (stop_.load(std::memory_order_relaxed)) break;
    // A skipped tick is dropped, yet the deadline still advances below, so the rhythm is kept.
    if ((skip_ == nullptr || !skip_->load()) && on_tick_) on_tick_();
    offset_us += tick_us;
  }
}
