#pragma once
// The base of widgets on which the operator drags a rubber-band rectangle
// (area selection of the keystone editor, the navigator's view). The
// rectangle of the current or last drag is kept in window pixels, in
// fractions of the widget's window extents and in interface units of its
// box (without the box's origin), corners in the order of the gesture.
#include <widgets/tav_rectf.h>
#include <widgets/tav_widget.h>

class tav_draggeablearea : public tav_widget {
public:
  tav_draggeablearea() = default;

  void handle_event(const t_widget_mouse_event& event) override;
  // The base drawing, then the rectangle when asked.
  void render_area(bool draw_rectangle);
  // Only while a drag is in progress.
  void draw_drag_rectangle();

  bool dragging = false;
  float drag_start_px[2] = {0, 0};
  float drag_end_px[2] = {0, 0};
  float drag_fraction[4] = {0, 0, 0, 0};
  t_rectf drag_rect{0, 0, 0, 0};

private:
  void recompute(const t_widget_mouse_event& event);
};
