#pragma once
// Animates a widget's normalised value over time: go to a value within a
// duration, step by a delta and stop, wrap or bounce at the ends, jitter or
// move randomly. A plain record owned by its widget; the starter calls
// start(), the widget's per-frame update calls evaluate() while mode != 0.
//
// Modes: 0 do nothing, 1 pass value, 2 pass opposite value, 3 go to, 4 and 5
// go to along t^(1/gamma) and t^gamma, 6 go for and stop, 7 go for and
// loop, 8 go for and bounce, 9 go to jittering, 10 randomly move.
struct t_valuemodulator {
  double start_value;
  double start_time;  // frame clock, ms
  double input;       // value that came with the triggering event
  double delta;       // target (3, 4, 5, 9) or step per trigger (6, 7, 8)
  double duration;    // ms
  int mode;
  int trigger_count;  // starts since the last restart of the series
  double restart_value;
  double restart_delta;
  double restart_duration;
  double end_time;
  double goal;

  enum : int {
    do_nothing = 0,
    pass_value = 1,
    pass_opposite = 2,
    go_to = 3,
    go_to_gamma_root = 4,
    go_to_gamma = 5,
    go_for_stop = 6,
    go_for_loop = 7,
    go_for_bounce = 8,
    go_to_jitter = 9,
    random_move = 10,
  };

  // Zeroes the first ten fields (mode 0).
  void init();
  void start(double start_time_ms, double start_value_now, double input_value, double duration_ms,
             double delta_or_target, int new_mode);
  // The value for the frame at now_ms, clamped to 0..1; the first call at
  // or after the end time returns the goal and makes the record idle.
  double evaluate(double now_ms);
  // The same at the engine's frame clock.
  double evaluate();
};
