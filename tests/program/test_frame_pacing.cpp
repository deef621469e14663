// Frame pacing on counted ticks, the canvas clock and the frame timer
// thread on a scripted clock.
#include <app/program/tav_canvas_clock.h>
#include <app/program/tav_frame_pacer.h>
#include <app/program/tav_frame_timer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Intervals (in ticks) between the first `count` fired periods.
std::vector<int> fire_intervals(int framerate, int count) {
  tav_frame_pacer pacer;
  std::vector<int> intervals;
  int since = 0;
  while (static_cast<int>(intervals.size()) < count) {
    ++since;
    if (pacer.tick(framerate).fire) {
      intervals.push_back(since);
      since = 0;
    }
  }
  return intervals;
}

}  // namespace

TEST(FramePacer, CarriesTheFractionOfThePeriod) {
  struct {
    int framerate;
    std::vector<int> intervals;
  } cases[] = {
      {25, {40, 40, 40, 40, 40, 40, 40}},
      {30, {33, 33, 33, 34, 33, 33, 34, 33, 33, 34}},
      {60, {16, 16, 17, 17, 16, 17, 17, 16, 17, 17}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fire_intervals(c.framerate, static_cast<int>(c.intervals.size())), c.intervals)
        << c.framerate << " fps";
  }
}

TEST(FramePacer, HoldsTheRateOverASecond) {
  for (int framerate : {25, 30, 60, 50}) {
    tav_frame_pacer pacer;
    int fired = 0;
    for (int tick = 0; tick < 1000; ++tick) fired += pacer.tick(framerate).fire ? 1 : 0;
    EXPECT_EQ(fired, framerate) << framerate << " fps";
  }
}

TEST(FramePacer, RaisedRateMidPeriodFiresOverdueAtOnce) {
  tav_frame_pacer pacer;
  for (int tick = 0; tick < 40; ++tick) pacer.tick(25);  // one full period
  for (int tick = 0; tick < 30; ++tick) EXPECT_FALSE(pacer.tick(25).fire);
  const t_pace_result raised = pacer.tick(50);
  EXPECT_TRUE(raised.fire);
  EXPECT_TRUE(raised.overdue);
  EXPECT_EQ(raised.elapsed, 31);
  // The next period is measured from that tick.
  int since = 0;
  while (!pacer.tick(50).fire) ++since;
  EXPECT_EQ(since + 1, 20);
}

TEST(FramePacer, FrameRateIsClampedBeforeItDivides) {
  EXPECT_EQ(tav_frame_pacer::clamp_framerate(0), 1);
  EXPECT_EQ(tav_frame_pacer::clamp_framerate(-25), 1);
  EXPECT_EQ(tav_frame_pacer::clamp_framerate(5000), 1000);
  EXPECT_DOUBLE_EQ(tav_frame_pacer::period_ms(0), 1000.0);
  tav_frame_pacer pacer;
  int fired = 0;
  for (int tick = 0; tick < 10; ++tick) fired += pacer.tick(1000000).fire ? 1 : 0;
  EXPECT_EQ(fired, 10);  // one frame per tick at most
}

TEST(FramePacer, PeriodDueMidFrameIsDroppedUnlessPerformanceMode) {
  EXPECT_TRUE(tav_frame_pacer::should_post(false, 0));
  EXPECT_FALSE(tav_frame_pacer::should_post(true, 0));
  EXPECT_TRUE(tav_frame_pacer::should_post(true, 1));
  EXPECT_TRUE(tav_frame_pacer::should_post(false, 1));

  // A dropped period is not owed: the next post comes one full period later.
  tav_frame_pacer pacer;
  std::vector<int> posted_ticks;
  for (int tick = 1; tick <= 200; ++tick) {
    const bool in_progress = tick >= 35 && tick <= 45;  // a long frame around tick 40
    if (pacer.tick(25).fire && tav_frame_pacer::should_post(in_progress, 0)) posted_ticks.push_back(tick);
  }
  EXPECT_EQ(posted_ticks, (std::vector<int>{80, 120, 160, 200}));
}

TEST(CanvasClock, ExternalSetHoldsFor250PostedFrames) {
  tav_canvas_clock clock;
  clock.update(500.7);
  EXPECT_EQ(clock.value_ms(), 500);
  clock.set(1000);
  EXPECT_EQ(clock.hold(), 250);
  for (int frame = 1; frame <= 250; ++frame) {
    clock.update(5000.0 + frame);
    ASSERT_EQ(clock.value_ms(), 1000) << "held frame " << frame;
  }
  EXPECT_EQ(clock.hold(), 0);
  clock.update(6251.0);
  EXPECT_EQ(clock.value_ms(), 6251);  // the 251st follows the source again
}

TEST(CanvasClock, AdvanceAddsAndRestartsTheHold) {
  tav_canvas_clock clock;
  clock.set(1000);
  for (int frame = 0; frame < 100; ++frame) clock.update(0.0);
  clock.advance(40);
  EXPECT_EQ(clock.value_ms(), 1040);
  EXPECT_EQ(clock.hold(), 250);
}

TEST(CanvasClock, ASourcePastTheIntRangeWrapsAndDifferencesStayRight) {
  // 24.8 days of audio clock: the int frame clock wraps instead of
  // overflowing, and the time between two frames is still one period.
  const double wrap = 4294967296.0;
  EXPECT_EQ(tav_canvas_clock::wrap_ms(2147483647.0), 2147483647);
  EXPECT_EQ(tav_canvas_clock::wrap_ms(2147483648.0), -2147483647 - 1);
  EXPECT_EQ(tav_canvas_clock::wrap_ms(wrap + 40.5), 40);
  EXPECT_EQ(tav_canvas_clock::wrap_ms(-3.0), 0);
  tav_canvas_clock clock;
  clock.update(2147483647.0 - 20.0);
  const int before = clock.value_ms();
  clock.update(2147483647.0 + 20.0);
  EXPECT_EQ(static_cast<int>(static_cast<unsigned>(clock.value_ms()) - static_cast<unsigned>(before)), 40);
}

TEST(CanvasClock, FixedStepTruncatesThePeriod) {
  EXPECT_EQ(tav_canvas_clock::fixed_step(0, 30), 33);
  EXPECT_EQ(tav_canvas_clock::fixed_step(33, 30), 66);
  EXPECT_EQ(tav_canvas_clock::fixed_step(0, 25), 40);
  EXPECT_EQ(tav_canvas_clock::fixed_step(0, 0), 1000);  // clamped, no division by zero
}

namespace {

// Virtual time: a sleep jumps to its deadline; `lag_us` once makes the
// thread wake that much late, as a blocked thread would.
class scripted_clock final : public tav_tick_clock {
public:
  int64_t now_us() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  void sleep_until_us(int64_t deadline_us) override {
    std::lock_guard<std::mutex> lock(mutex_);
    deadlines.push_back(deadline_us);
    if (pending_lag_ > 0) {
      now_ = std::max(now_, deadline_us) + pending_lag_;
      pending_lag_ = 0;
    } else if (deadline_us > now_) {
      now_ = deadline_us;
    }
    wake_times.push_back(now_);
  }
  void lag_once(int64_t lag_us) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_lag_ = lag_us;
  }

  std::vector<int64_t> deadlines;
  std::vector<int64_t> wake_times;

private:
  std::mutex mutex_;
  int64_t now_ = 5000000;
  int64_t pending_lag_ = 0;
};

}  // namespace

TEST(FrameTimer, TicksAtAbsoluteDeadlinesAndCatchesUpAfterALateWake) {
  scripted_clock clock;
  std::atomic<int> ticks{0};
  {
    tav_timer timer(clock);
    timer.start([&] {
      if (++ticks == 10) clock.lag_once(20000);  // 20 ms blocked after tick 10
      if (ticks.load() >= 100) std::this_thread::yield();
    });
    while (ticks.load() < 100) std::this_thread::yield();
    timer.stop();
    EXPECT_FALSE(timer.running());
  }
  ASSERT_GE(clock.deadlines.size(), 100u);
  for (size_t k = 0; k < 100; ++k)
    ASSERT_EQ(clock.deadlines[k], 5000000 + static_cast<int64_t>(k + 1) * 1000) << k;
  // Woken 20 ms late at tick 11: the 20 ticks that were missed follow with
  // no waiting (their deadlines lie in the past).
  const int64_t late_wake = clock.wake_times[10];
  EXPECT_EQ(late_wake, 5000000 + 11 * 1000 + 20000);
  for (size_t k = 11; k < 31; ++k) EXPECT_EQ(clock.wake_times[k], late_wake) << k;
  EXPECT_GT(clock.wake_times[31], late_wake);
}

TEST(FrameTimer, SkipFlagSilencesTicksButTheThreadRunsOn) {
  scripted_clock clock;
  std::atomic<bool> skip{true};
  std::atomic<int> ticks{0};
  tav_timer timer(clock);
  timer.start([&] { ++ticks; }, &skip);
  while (clock.now_us() < 5000000 + 50 * 1000) std::this_thread::yield();
  EXPECT_EQ(ticks.load(), 0);
  EXPECT_TRUE(timer.running());
  skip = false;
  while (ticks.load() < 5) std::this_thread::yield();
  timer.stop();
  EXPECT_FALSE(timer.running());
}

TEST(FrameTimer, StopsWithinATickOnTheHostClock) {
  std::atomic<int> ticks{0};
  tav_timer timer;
  timer.start([&] { ++ticks; });
  while (ticks.load() < 3) std::this_thread::yield();
  timer.stop();
  const int after_stop = ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ticks.load(), after_stop);
}
