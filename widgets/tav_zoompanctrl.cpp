/*
 * Turns a held mouse press into a continuous zoom or pan of the OpenGL view. A press records its
 * start point and picks the mode; while it lasts, render() passes the mouse position to
 * step_movement(), so speed follows the frame rate. The linked number field works both ways:
 * command() reads its percentage, and zooming writes it back.
 */
#include <app/tav_glstate.h>
#include <app/tav_sysutils_gui.h>
#include <widgets/tav_skin.h>
#include <widgets/tav_zoompanctrl.h>

namespace {

struct t_lift {
  void up() {
    gl_translate(0, 0, 0.01);
    total += 0.01;
  }
  ~t_lift() { gl_translate(0, 0, -total); }
  double total = 0.0;
};

void mouse_gl(int* x, int* y) {
  if (widget_host().mouse_position_gl != nullptr)
    widget_host().mouse_position_gl(x, y);
  else
    get_mouse_position_gl(x, y);
}

}  // namespace

tav_zoompanctrl::tav_zoompanctrl() {
  set_bbox(0, 0, 1, 2);
  // The tracking pointer throws for an object without a strong reference, so the field must have
  // one once constructed.
  zoom_field_ = tav_wptr<tav_intcontrol>(new tav_intcontrol(tav_intcontrol::entry_plain));
  tav_intcontrol* field = zoom_field_.get();
  field->show_step_buttons = false;
  field->set_right(3.5f);
  field->set_range(50, 1000, 1);
  field->set_value(100);
  field->set_link(tav_wptr<tav_widget>(static_cast<tav_widget*>(this)), 0);
}

tav_zoompanctrl::~tav_zoompanctrl() {
  // Gone already when the registry destroyed it first (shutdown).
  delete zoom_field_.get_or_null();
}

void tav_zoompanctrl::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  forward_event_to_link(event);
  if (event.kind == widget_event_press) {
    press_x = event.x;
    press_y = event.y;
    // With y1 = 100 and y2 = 140, a press at 119 zooms and one at 120 pans.
    zooming = static_cast<float>(event.y) < event.y1 + (event.y2 - event.y1) * 0.5f;
  } else if (event.kind == widget_event_double_click) {
    pan_x = pan_y = 0.0;
    zoom_x = zoom_y = 1.0;
    if (tav_intcontrol* field = zoom_field()) field->set_value(100);
  }
}

void tav_zoompanctrl::command(t_widget_command c) {
  if (static_cast<int>(c.command) != 0 || static_cast<int>(c.kind) != 2) return;
  if (tav_intcontrol* field = zoom_field()) zoom_x = zoom_y = field->get_int_value() * 0.01;
}

void tav_zoompanctrl::step_movement(int mx, int my) {
  const int dx = mx - press_x, dy = my - press_y;
  if (zooming) {
    const double before = zoom_x;
    // The factor ignores distance: dy = 4 takes 1.0 to 1.05, dy = 3 changes nothing.
    if (dy > dead_zone_px) zoom_x *= 1.05f;
    if (dy < -dead_zone_px) zoom_x *= 0.95f;
    zoom_y = zoom_x;
    if (zoom_x != before) {
      tav_intcontrol* field = zoom_field();
      // The field tells this control, which would read the clamped
      // percentage back: keep the zoom as it is.
      const double zoom = zoom_x;
      if (field != nullptr) field->set_value(static_cast<int>(100.0 * zoom));
      // A zoom of 12.0 thus survives although the field stops at 1000 percent.
      zoom_x = zoom_y = zoom;
    }
    return;
  }
  // No dead zone here: a 50 pixel offset adds 0.5 per call.
  pan_x += dx * 0.01;
  pan_y += dy * 0.01;
}

void tav_zoompanctrl::render() {
  t_lift lift;
  lift.up();
  tav_intcontrol* field = zoom_field();
  if (field != nullptr) field->render();
  lift.up();
  gl_push_matrix();
  if (field != nullptr) gl_translate(field->width(), 0, 0);
  tav_widget::render();
  lift.up();
  gl_push_matrix();
  gl_translate(bbox.x1, bbox.y1, 0);
  gl_scale(width(), height(), 1);
  if (tav_skin* skin = tav_skin::current()) skin->draw_skin_sprite(tav_skin::zoompan_icon);
  gl_pop_matrix();
  gl_pop_matrix();
  if (pressed) {
    int mx = 0, my = 0;
    mouse_gl(&mx, &my);
    step_movement(mx, my);
  }
}

void tav_zoompanctrl::apply_gl_transform() const {
  // OpenGL applies the later call to points first, so the pan is scaled too: 0.5 at zoom 2 shifts
  // by 1.0.
  gl_scale(zoom_x, zoom_y, 1.0);
  gl_translate(pan_x, pan_y, 0.0);
}
