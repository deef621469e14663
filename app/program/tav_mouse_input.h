#pragma once
// Turns toolkit mouse events into the widget registry's mouse input: the
// kinds below, with the button index (0 left, 1 middle, 2 right). The
// release that follows a double click is swallowed, and so are drags until
// the next press, so a double click never ends as a drag or a second click.
enum tav_mouse_kind : int {
  mouse_move = -2,
  mouse_drag = -1,
  mouse_press = 0,
  mouse_release = 1,
  mouse_double_click = 2,
  mouse_right_press = 6,
  mouse_right_release = 7,
};

enum class tav_mouse_event_type {
  press,
  release,
  double_click,
  motion,
  enter,
  leave,
  wheel,
};

struct t_mouse_sample {
  tav_mouse_event_type type = tav_mouse_event_type::motion;
  int button = 0;  // 1 left, 2 middle, 3 right; 0 for none
  bool any_button_down = false;
  int x = 0;
  int y = 0;
};

struct t_mouse_input {
  bool deliver = false;  // hand (button, kind, x, y) to the registry
  int button = -1;
  int kind = 0;
  int x = 0;
  int y = 0;
  bool capture = false;          // capture the mouse for the canvas
  bool release_capture = false;  // release it when the canvas holds it
  bool clear_focus = false;      // the focused entry field loses the keyboard
  bool record_drag = false;      // store the frame number as the last drag frame
  bool drag_to_release = false;  // a drag to the release point goes first
};

class tav_mouse_translator {
public:
  t_mouse_input translate(const t_mouse_sample& sample);
  bool double_click_flag() const { return double_click_; }

private:
  bool double_click_ = false;
  bool dragging_ = false;
};

// The wheel rule: one notch (rotation exactly -120 or +120) moves the
// default target by "fadersensivity" / 1000, down or up; any other rotation
// does nothing. Returns the step to add (0 for nothing).
double wheel_step(int rotation, int fader_sensitivity);
