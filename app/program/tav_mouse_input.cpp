/*
 * Translates one toolkit mouse sample at a time into flags and coordinates that tell the caller
 * what to do, without calling the toolkit itself. Two flags carry over between samples: a press
 * clears both, a double click silences drags and releases until the next press, and a drag makes
 * the next release finish it. Samples must therefore arrive in the order they happened.
 */
#include <app/program/tav_mouse_input.h>

namespace {

t_mouse_input deliver(const t_mouse_sample& sample, int button, int kind) {
  t_mouse_input input;
  input.deliver = true;
  input.button = button;
  input.kind = kind;
  input.x = sample.x;
  input.y = sample.y;
  return input;
}

}  // namespace

t_mouse_input tav_mouse_translator::translate(const t_mouse_sample& sample) {
  const bool right = sample.button == 3;
  switch (sample.type) {
    case tav_mouse_event_type::motion:
      if (!sample.any_button_down) return deliver(sample, -1, mouse_move);
      if (double_click_) return {};
      {
        t_mouse_input input = deliver(sample, -1, mouse_drag);
        input.record_drag = true;
        dragging_ = true;
        return input;
      }
    case tav_mouse_event_type::press: {
      double_click_ = false;
      dragging_ = false;
      // Toolkit buttons count from 1, the registry's from 0: right arrives as 3 and leaves as 2
      // with its own kind, while middle (2) leaves as 1 with the same kind as left.
      t_mouse_input input = deliver(sample, sample.button - 1, right ? mouse_right_press : mouse_press);
      input.capture = true;
      input.clear_focus = true;
      return input;
    }
    case tav_mouse_event_type::release: {
      // The flag stays set here, so that motion with a button down is still swallowed until a
      // press clears it.
      if (double_click_) return {};
      t_mouse_input input = deliver(sample, sample.button - 1, right ? mouse_right_release : mouse_release);
      input.release_capture = true;
      // The last motion before the release may never arrive when frames are
      // slow: the dragged widget still ends where the pointer let go.
      input.drag_to_release = dragging_;
      dragging_ = false;
      return input;
    }
    case tav_mouse_event_type::double_click:
      double_click_ = true;
      return deliver(sample, sample.button - 1, mouse_double_click);
    case tav_mouse_event_type::enter:
    case tav_mouse_event_type::leave:
    case tav_mouse_event_type::wheel: return {};
  }
  return {};
}

double wheel_step(int rotation, int fader_sensitivity) {
  // A sensitivity of 50 gives a step of 0.05: rotation 120 returns 0.05, -120 returns -0.05, and
  // 240 returns 0.
  const double step = fader_sensitivity * 0.001;
  if (rotation == -120) return -step;
  if (rotation == 120) return step;
  return 0.0;
}
