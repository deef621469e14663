#include <widgets/tav_valuemodulator.h>

#include <app/tav_config.h>
#include <app/tav_glstate.h>
#include <widgets/tav_random.h>

#include <cmath>

namespace {

double frac(double x) { return x - std::floor(x); }

// The bounce rule: even integer parts run upwards, odd ones back down.
double bounce(double x) {
  // Parity of the part truncated toward zero, taken in floating point: a
  // delta from an event map can push x beyond any integer type.
  const bool even = std::fmod(std::trunc(x), 2.0) == 0.0;
  return even ? frac(x) : 1.0 - frac(x);
}

double clamp01(double v) {
  if (v > 1.0) return 1.0;
  if (v < 0.0) return 0.0;
  return v;  // NaN passes; the widget stores it as 0
}

double random_unit() {
  return static_cast<double>(tav_random::next()) / static_cast<double>(tav_random::max_value);
}

// Read at every evaluation: the operator may change it while a fade runs.
double system_gamma() {
  tav_singleton_hold<tav_config> config;
  return config->get_double("/performance/constants/", "system_gamma", 1.0);
}

}  // namespace

void t_valuemodulator::init() {
  start_value = start_time = input = delta = duration = 0.0;
  mode = trigger_count = 0;
  restart_value = restart_delta = restart_duration = 0.0;
}

void t_valuemodulator::start(double start_time_ms, double start_value_now, double input_value,
                             double duration_ms, double delta_or_target, int new_mode) {
  start_time = start_time_ms;
  start_value = start_value_now;
  input = input_value;
  delta = delta_or_target;
  duration = duration_ms;
  if (duration != restart_duration || delta != restart_delta) {
    trigger_count = 0;
    restart_value = start_value;
    restart_delta = delta;
    restart_duration = duration;
  }
  ++trigger_count;
  mode = new_mode;
  end_time = start_time + duration;
  const double s = start_value, d = delta;
  switch (mode) {
    case do_nothing: goal = s; break;
    case pass_value:
    case random_move: goal = input; break;
    case pass_opposite: goal = 1.0 - input; break;
    case go_to:
    case go_to_gamma_root:
    case go_to_gamma:
    case go_to_jitter: goal = d; break;
    case go_for_stop: goal = clamp01(s + d); break;
    case go_for_loop: goal = frac(s + d); break;
    case go_for_bounce: goal = bounce(restart_value + trigger_count * d); break;
    default: break;  // unknown modes keep the previous goal
  }
}

double t_valuemodulator::evaluate(double now_ms) {
  if (static_cast<double>(static_cast<long long>(now_ms)) >= end_time) {
    mode = do_nothing;
    return goal;
  }
  const double t = (now_ms - start_time) / duration;
  const double s = start_value, g = goal, d = delta;
  double r = 0.0;
  switch (mode) {
    case pass_value:
    case pass_opposite: r = s; break;
    case go_to: r = s + (g - s) * t; break;
    case go_to_gamma_root: r = s + (g - s) * std::pow(t, 1.0 / system_gamma()); break;
    case go_to_gamma: r = s + (g - s) * std::pow(t, system_gamma()); break;
    case go_for_stop: r = clamp01(s + t * d); break;
    case go_for_loop: r = frac(s + t * d); break;
    case go_for_bounce: r = bounce(restart_value + (trigger_count - 1 + t) * d); break;
    case go_to_jitter: r = s + (g - s) * t + 0.1 * random_unit(); break;
    case random_move: r = random_unit(); break;
    default: r = 0.0; break;
  }
  return clamp01(r);
}

double t_valuemodulator::evaluate() { return evaluate(static_cast<double>(gl_frame_clock_ms())); }
