/*
 * Checks t_valuemodulator by starting it at a known time and evaluating it at chosen later ones,
 * so results follow from plain arithmetic and no test waits. A start fixes the goal and the run;
 * an evaluation returns the value for its time and, once the end is reached, sets the mode back to
 * 0. The fixture supplies a temporary configuration for the gamma modes and a fixed seed for the
 * random ones. One test swaps in its own frame clock for the evaluation without a time.
 */
#include <widgets/tav_random.h>
#include <widgets/tav_valuemodulator.h>

#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <tests/support/tav_test_support.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class ValueModulator : public ::testing::Test {
protected:
  void SetUp() override {
    // Set before the configuration is acquired, so that it comes up with the temporary folder
    // already in place.
    tav_config::set_config_folder(dir_.path());
    config_ = Singleton<tav_config>::acquire();
    m_.init();
    tav_random::seed(12345);
  }
  void TearDown() override {
    // Released while dir_ still exists; the fixture's members are destroyed after TearDown.
    Singleton<tav_config>::release();
    tav_config::set_config_folder("");
  }

  tav_test::temp_dir dir_;
  tav_config* config_ = nullptr;
  t_valuemodulator m_{};
};

struct timed_value {
  double at_ms;
  double value;
};

struct mode_case {
  const char* name;
  int mode;
  double start_value, input, duration, delta;
  double goal;
  std::vector<timed_value> values;  // evaluated in order, start time 1000
};

TEST_F(ValueModulator, DeterministicModes) {
  // Worked rows: "go to" at 1999 gives 0.2 + 0.6 * 0.999 = 0.7994. The "go for" rows head for 0.9
  // + 0.3 = 1.2; halfway that is 1.05, which stop cuts to 1.0 and loop wraps to 0.05. "Pass
  // opposite" ends at 1 - 0.7 = 0.3.
  const mode_case cases[] = {
      {"idle keeps start", 0, 0.4, 0.9, 100, 0.0, 0.4, {{1050, 0.0}, {1100, 0.4}}},
      {"pass value holds old value", 1, 0.2, 0.7, 500, 0.0, 0.7, {{1000, 0.2}, {1499, 0.2}, {1500, 0.7}}},
      {"pass value without duration", 1, 0.2, 0.7, 0, 0.0, 0.7, {{1000, 0.7}}},
      {"pass opposite", 2, 0.2, 0.7, 500, 0.0, 0.3, {{1250, 0.2}, {1500, 0.3}}},
      {"go to", 3, 0.2, 0.0, 1000, 0.8, 0.8, {{1500, 0.5}, {1999, 0.7994}, {2000, 0.8}}},
      {"go for and stop", 6, 0.9, 0.0, 1000, 0.3, 1.0, {{1200, 0.96}, {1500, 1.0}, {2000, 1.0}}},
      {"go for and loop wraps", 6 + 1, 0.9, 0.0, 1000, 0.3, 0.2, {{1200, 0.96}, {1500, 0.05}, {2000, 0.2}}},
      {"go for and bounce first step", 8, 0.0, 0.0, 1000, 0.4, 0.4, {{1500, 0.2}, {2000, 0.4}}},
      {"unknown mode draws nothing", 11, 0.5, 0.0, 1000, 0.3, 0.0, {{1500, 0.0}, {2000, 0.0}}},
  };
  for (const mode_case& c : cases) {
    SCOPED_TRACE(c.name);
    m_.init();
    // A known goal before the start; the row with the unknown mode expects to read 0 here.
    m_.goal = 0.0;
    m_.start(1000, c.start_value, c.input, c.duration, c.delta, c.mode);
    EXPECT_NEAR(m_.goal, c.goal, 1e-9);
    for (const timed_value& v : c.values) {
      SCOPED_TRACE(v.at_ms);
      EXPECT_NEAR(m_.evaluate(v.at_ms), v.value, 1e-9);
    }
    // Holds because the last time in a row is at or past start plus duration.
    EXPECT_EQ(m_.mode, 0) << "the end time makes the record idle";
  }
}

TEST_F(ValueModulator, GammaVariantsReadTheSystemGamma) {
  config_->set_double("/performance/constants/", "system_gamma", 2.0);
  m_.start(0, 0.0, 0.0, 1000, 1.0, t_valuemodulator::go_to_gamma_root);
  EXPECT_NEAR(m_.evaluate(250), 0.5, 1e-9);  // t^(1/2)
  m_.start(0, 0.0, 0.0, 1000, 1.0, t_valuemodulator::go_to_gamma);
  EXPECT_NEAR(m_.evaluate(250), 0.0625, 1e-9);  // t^2
  // Changed while running: the next evaluation sees it.
  config_->set_double("/performance/constants/", "system_gamma", 1.0);
  // With gamma 1 the curve is a straight line, so a quarter of the time gives 0.25 without a new
  // start.
  EXPECT_NEAR(m_.evaluate(250), 0.25, 1e-9);
}

TEST_F(ValueModulator, BounceSeriesAndRestart) {
  // The running sum is 0.4, 0.8, 1.2, 1.6, 2.0. Where its whole part is odd the fraction is
  // mirrored: 1.2 becomes 1 - 0.2 = 0.8 and 1.6 becomes 0.4, while 2.0 has an even whole part and
  // gives 0.
  const double expected_goals[] = {0.4, 0.8, 0.8, 0.4, 0.0};
  double value = 0.0;
  for (double goal : expected_goals) {
    m_.start(0, value, 0.0, 100, 0.4, t_valuemodulator::go_for_bounce);
    EXPECT_NEAR(m_.goal, goal, 1e-9);
    value = m_.goal;
  }
  EXPECT_EQ(m_.trigger_count, 5);
  // During the third trigger the value runs from 0.8 up to 1 and back to 0.8.
  m_.init();
  // The start value passed is 0 each time, yet the third run begins at 0.8: the position comes
  // from the trigger count. Halfway it is 2 * 0.4 + 0.5 * 0.4 = 1.0.
  for (int i = 0; i < 3; ++i) m_.start(0, 0.0, 0.0, 100, 0.4, t_valuemodulator::go_for_bounce);
  EXPECT_NEAR(m_.evaluate(50), 1.0, 1e-9);
  // A new duration restarts the series from the current value.
  m_.start(0, 0.3, 0.0, 200, 0.4, t_valuemodulator::go_for_bounce);
  EXPECT_EQ(m_.trigger_count, 1);
  EXPECT_NEAR(m_.restart_value, 0.3, 1e-12);
  EXPECT_NEAR(m_.goal, 0.7, 1e-9);
  // So does a new delta.
  m_.start(0, 0.7, 0.0, 200, 0.1, t_valuemodulator::go_for_bounce);
  EXPECT_EQ(m_.trigger_count, 1);
  // Downwards and far beyond any integer type, the parity rule still holds.
  m_.init();
  m_.start(0, 0.0, 0.0, 100, -1.2, t_valuemodulator::go_for_bounce);
  EXPECT_NEAR(m_.goal, 0.2, 1e-9);
  m_.init();
  // Doubles of this size are even whole numbers, so there is no fraction and nothing to mirror, at
  // the goal or halfway.
  m_.start(0, 0.0, 0.0, 100, 1e300, t_valuemodulator::go_for_bounce);
  EXPECT_EQ(m_.goal, 0.0);
  EXPECT_EQ(m_.evaluate(50), 0.0);
}

TEST_F(ValueModulator, GoForAndStopStepsOnEveryTrigger) {
  double value = 0.1;
  for (double expected : {0.4, 0.7, 1.0, 1.0}) {
    // Unlike the bounce, each run builds on the start value passed in, so the previous result is
    // fed back until it sticks at 1.
    m_.start(0, value, 0.0, 100, 0.3, t_valuemodulator::go_for_stop);
    value = m_.evaluate(100);
    EXPECT_NEAR(value, expected, 1e-9);
  }
}

TEST_F(ValueModulator, JitterStaysWithinATenthAboveTheRamp) {
  m_.start(0, 0.2, 0.0, 1000, 0.6, t_valuemodulator::go_to_jitter);
  // The last time tried is 994, still inside the run; at 1000 the jitter must be gone and the goal
  // exact.
  for (int ms = 0; ms < 1000; ms += 7) {
    const double ramp = 0.2 + 0.4 * ms / 1000.0;
    const double v = m_.evaluate(ms);
    EXPECT_GE(v, ramp - 1e-12);
    EXPECT_LE(v, ramp + 0.1 + 1e-12);
  }
  EXPECT_NEAR(m_.evaluate(1000), 0.6, 1e-12);
}

TEST_F(ValueModulator, RandomMoveCoversTheUnitRangeAndEndsAtInput) {
  m_.start(0, 0.5, 0.25, 1000, 0.0, t_valuemodulator::random_move);
  double lowest = 1.0, highest = 0.0;
  for (int ms = 0; ms < 1000; ++ms) {
    const double v = m_.evaluate(ms);
    ASSERT_GE(v, 0.0);
    ASSERT_LE(v, 1.0);
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  // A thousand samples make values near both ends all but certain, and the fixed seed makes the
  // outcome repeatable.
  EXPECT_LT(lowest, 0.1);
  EXPECT_GT(highest, 0.9);
  EXPECT_DOUBLE_EQ(m_.evaluate(1000), 0.25);
}

int64_t injected_clock_ms = 0;
int64_t injected_clock() { return injected_clock_ms; }

TEST_F(ValueModulator, EvaluatesAtTheEngineFrameClock) {
  const gl_host_hooks saved = gl_get_host_hooks();
  // A copy of the current hooks, so that replacing the clock leaves the others in force.
  gl_host_hooks hooks = saved;
  hooks.frame_clock_ms = &injected_clock;
  gl_set_host_hooks(hooks);
  m_.start(1000, 0.0, 0.0, 1000, 1.0, t_valuemodulator::go_to);
  injected_clock_ms = 1250;
  // EXPECT and not ASSERT, since a failed ASSERT would return before the saved hooks are put back.
  EXPECT_NEAR(m_.evaluate(), 0.25, 1e-9);
  injected_clock_ms = 2000;
  EXPECT_DOUBLE_EQ(m_.evaluate(), 1.0);
  EXPECT_EQ(m_.mode, 0);
  gl_set_host_hooks(saved);
}

TEST(RandomSource, SameSeedSameSequence) {
  tav_random::seed(7);
  std::vector<int32_t> first;
  for (int i = 0; i < 5; ++i) first.push_back(tav_random::next());
  tav_random::seed(7);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tav_random::next(), first[i]);
  for (int32_t v : first) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, tav_random::max_value);
  }
}

}  // namespace
