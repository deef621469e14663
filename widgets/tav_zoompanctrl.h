#pragma once
// The small joystick with which the operator zooms and pans the render
// view: press in its lower half and hold the mouse above or below the press
// point to zoom continuously (beyond a dead zone of 3 pixels), press in its
// upper half and hold it away from the press point to pan; a double click
// resets. A number field beside it shows and sets the zoom in percent.
#include <widgets/tav_intcontrol.h>
#include <widgets/tav_widget.h>
#include <widgets/tav_wptr.h>

class tav_zoompanctrl : public tav_widget {
public:
  static constexpr int zoompan_type_id = 44;
  static constexpr int dead_zone_px = 3;

  tav_zoompanctrl();
  ~tav_zoompanctrl() override;

  int type_id() override { return zoompan_type_id; }
  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;
  void command(t_widget_command c) override;

  // Scale by the zoom, then translate by the pan (in zoomed units).
  void apply_gl_transform() const;
  // One frame of the continuous movement while pressed, with the mouse at
  // (mx, my) window pixels (y up).
  void step_movement(int mx, int my);

  tav_intcontrol* zoom_field() const { return zoom_field_.get_or_null(); }

  double pan_x = 0.0, pan_y = 0.0;
  double zoom_x = 1.0, zoom_y = 1.0;
  int press_x = 0, press_y = 0;
  bool zooming = false;

private:
  tav_wptr<tav_intcontrol> zoom_field_;
};
