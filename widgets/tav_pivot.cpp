/*
 * Moves point handles with the mouse, alone or as a group, and keeps their links, undo history and
 * XML in step. Drawing measures how handle units relate to the surrounding view, a press records
 * start points, and each drag event sets positions from those points plus the total mouse
 * distance. Dragging writes x and y directly, while set_position, which undo also uses, informs
 * the linked widget.
 */
#include <app/tav_glstate.h>
#include <app/tav_xmlhelpers.h>
#include <tinyxml.h>
#include <widgets/tav_pivot.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_widgetregistry.h>

#include <algorithm>

std::set<tav_pivot*> tav_pivot::drag_group;

bool tav_pivot_shift_held() { return tav_slider::shift_held(); }

namespace {

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

}  // namespace

tav_pivot::tav_pivot(bool independent_handle) : independent(independent_handle) {
  tav_wptr<tav_pivot> self(this);
  x_forward = tav_wptr<tav_valueforwarder<tav_pivot>>(
      new tav_valueforwarder<tav_pivot>(self, &tav_pivot::set_x_from_value));
  y_forward = tav_wptr<tav_valueforwarder<tav_pivot>>(
      new tav_valueforwarder<tav_pivot>(self, &tav_pivot::set_y_from_value));
  add_child("xposition", x_forward.get());
  add_child("yposition", y_forward.get());
}

tav_pivot::~tav_pivot() {
  // The shared group holds raw pointers, so a dying pivot must leave it or the next group loop
  // would use a dangling one.
  drag_group.erase(this);
  // Gone already when the registry destroyed them first (shutdown).
  delete x_forward.get_or_null();
  delete y_forward.get_or_null();
}

void tav_pivot::clamp_if_kept() {
  if (!keep_in_unit_square) return;
  x = clamp01(x);
  y = clamp01(y);
}

void tav_pivot::handle_event(const t_widget_mouse_event& event) {
  tav_button::handle_event(event);
  if (event.kind == widget_event_press || event.kind == widget_event_right_press) {
    press_x = static_cast<float>(event.x);
    press_y = static_cast<float>(event.y);
    if (independent) {
      take_start_point();
      return;
    }
    // With A and B grouped, pressing A keeps both, pressing C leaves only C, and pressing C with
    // Shift gives all three.
    if (!tav_pivot_shift_held() && !in_drag_group(this)) drag_group.clear();
    drag_group.insert(this);
    // Every member restarts from its present place, so the whole group shares one delta and keeps
    // its formation.
    for (tav_pivot* member : drag_group) member->take_start_point();
    return;
  }
  if (event.kind != widget_event_drag) return;
  const int border = drag_border_px;
  // On a canvas 800 wide, x from 10 to 790 counts; beyond that the handle stays where the last
  // accepted event put it.
  if (event.x < border || event.x > event.canvas_width - border || event.y < border ||
      event.y > event.canvas_height - border)
    return;
  const double extent_w = static_cast<double>(window_extents[2]) - window_extents[0];
  const double extent_h = static_cast<double>(window_extents[3]) - window_extents[1];
  const double box_w = static_cast<double>(bbox.x2) - bbox.x1;
  const double box_h = static_cast<double>(bbox.y2) - bbox.y1;
  // An empty box or empty extents would make the divisions below fail, so such a drag is ignored.
  if (extent_w == 0.0 || extent_h == 0.0 || box_w == 0.0 || box_h == 0.0) return;
  // Extents of 20 pixels for a box 2 wide mean 10 pixels per handle unit. With a drag scale of
  // 0.05, a 30 pixel move gives 0.05 * 30 / 10 = 0.15.
  const float dx = static_cast<float>(drag_scale_x * (event.x - press_x) / (extent_w / box_w));
  const float dy = static_cast<float>(drag_scale_y * (event.y - press_y) / (extent_h / box_h));
  if (independent) {
    x = start_x + dx;
    y = start_y + dy;
    return;
  }
  for (tav_pivot* member : drag_group) {
    member->x = member->start_x + dx;
    member->y = member->start_y + dy;
    // Clamping is per member, so one may stop at the edge while others go on. Its start point is
    // untouched, so dragging back restores the formation.
    member->clamp_if_kept();
  }
}

void tav_pivot::set_position(double px, double py) {
  x = static_cast<float>(px);
  y = static_cast<float>(py);
  if (tav_widget* target = linked.get_or_null()) {
    t_widget_command c;
    c.command = static_cast<float>(link_index);
    c.kind = 1.0f;
    target->command(c);
  }
}

void tav_pivot::set_position_and_offset(float px, float py) {
  set_position(px, py);
  value_offset_x = px;
  value_offset_y = py;
}

void tav_pivot::apply_linked_value() {
  if (tav_widget* target = linked.get_or_null()) {
    t_widget_command c;
    c.command = static_cast<float>(link_index);
    c.value = get_value();
    c.kind = 100.0f;
    target->command(c);
  }
  // The plain setter: showing the position must not move the pivot.
  if (auto* fx = x_forwarder()) fx->tav_widget::set_value(static_cast<float>(x + value_offset_x));
  if (auto* fy = y_forwarder()) fy->tav_widget::set_value(static_cast<float>(y + value_offset_y));
}

// Inverse of the value shown by apply_linked_value: with offset 2, an incoming 5 stores 3, which
// is shown as 5 again. The linked widget isn't told.
void tav_pivot::set_x_from_value(float v) { x = static_cast<float>(static_cast<double>(v) - value_offset_x); }
void tav_pivot::set_y_from_value(float v) { y = static_cast<float>(static_cast<double>(v) - value_offset_y); }

void tav_pivot::store_undo_state() { push_state(this); }

void tav_pivot::ensure_undo_state() {
  if (history_empty()) push_state(this);
}

void tav_pivot::begin_group_move() {
  for (tav_pivot* member : drag_group) member->take_start_point();
}

// The deltas are totals since begin_group_move, not increments: calling this twice with 0.1 moves
// the group by 0.1 in all.
void tav_pivot::move_group(float dx, float dy) {
  for (tav_pivot* member : drag_group) {
    member->x = member->start_x + dx;
    member->y = member->start_y + dy;
    member->clamp_if_kept();
  }
}

void tav_pivot::draw_handle(float width_px, float height_px, bool outline) {
  gl_push_matrix();
  gl_translate(x, y, z);
  gl_scale(scale, scale, 1.0);
  if (!independent) {
    const float yellow[4] = {1, 1, 0, 1};
    const float grey[4] = {0.75f, 0.75f, 0.75f, 1};
    gl_color(in_drag_group(this) ? yellow : grey);
  }
  double before[16], after[16];
  gl_get_matrix(GL_MODELVIEW_MATRIX, before);
  gl_scale_pixels(width_px, height_px);
  gl_get_matrix(GL_MODELVIEW_MATRIX, after);
  // The ratio of the matrix diagonals before and after pixel scaling is the drag scale: 2 before
  // and 0.1 after give 0.05. A zero entry keeps the previous scale.
  if (before[0] != 0.0) drag_scale_x = static_cast<float>(after[0] / before[0]);
  if (before[5] != 0.0) drag_scale_y = static_cast<float>(after[5] / before[5]);
  gl_disable(GL_TEXTURE_2D);
  gl_disable(GL_TEXTURE_RECTANGLE_ARB);
  tav_widget::render();
  if (outline) {
    const float grey[4] = {0.75f, 0.75f, 0.75f, 1};
    gl_color(grey);
    tav_widget::draw_outline();
  }
  gl_pop_matrix();
}

void tav_pivot::save_xml(TiXmlElement* parent) {
  TiXmlElement element("Pivot");
  xml_set_double(&element, "scale", scale);
  xml_set_double(&element, "transX", x);
  xml_set_double(&element, "transY", y);
  xml_set_double(&element, "transZ", z);
  // The button's state is nested inside the Pivot element, where load_xml looks for it as a Button
  // child.
  tav_button::save_xml(&element);
  parent->InsertEndChild(element);
}

void tav_pivot::load_xml(TiXmlElement* element, int context) {
  if (element == nullptr) return;
  double v = 0.0;
  // Fields are written directly, so loading neither notifies the linked widget nor clamps.
  if (xml_get_double(element, "scale", &v)) scale = static_cast<float>(v);
  if (xml_get_double(element, "transX", &v)) x = static_cast<float>(v);
  if (xml_get_double(element, "transY", &v)) y = static_cast<float>(v);
  if (xml_get_double(element, "transZ", &v)) z = static_cast<float>(v);
  if (TiXmlElement* button = element->FirstChildElement("Button")) tav_button::load_xml(button, context);
}
