/*
 * Turns mouse events and value changes into commands for the linked widget and draws the button's
 * face, bevel and picture. Both set_value() and handle_event() go through send_to_link(), which
 * does nothing without a link. The drawing methods take the owner's colour from the cached GL
 * colour, so each one reads it before changing it and resyncs the driver after using per-vertex
 * colours. A release over a map facet is passed to one handler shared by all buttons.
 */
#include <widgets/tav_button.h>

#include <app/tav_glstate.h>
#include <platform/tav_c_locale.h>
#include <widgets/tav_widgetregistry.h>

#include <tinyxml.h>

namespace {

// Stays null until set_facet_drop_handler() is called; until then a release over a facet has no
// extra effect.
tav_button::facet_drop_fn facet_drop_handler = nullptr;

// The linked widget when set, without throwing.
tav_widget* linked_widget(tav_widget& w) { return w.linked.get_or_null(); }

// Per-vertex colours leave the driver's current colour undefined; put the
// cached one back so the state cache stays true.
void resync_color() {
  float c[4];
  gl_get_color(c);
  glColor4fv(c);
}

}  // namespace

void tav_button::set_facet_drop_handler(facet_drop_fn handler) { facet_drop_handler = handler; }

tav_button::tav_button() { tav_button::set_value(0.0f); }

tav_button::~tav_button() = default;

// The link index travels as the command number, so one target can tell several linked widgets
// apart.
void tav_button::send_to_link(float v, float kind) {
  if (tav_widget* target = linked_widget(*this))
    target->command(t_widget_command{static_cast<float>(link_index), v, 0.0f, kind});
}

void tav_button::set_value(float v) {
  tav_widget::set_value(v);
  // Reads back what the base class stored, so the command reports the actual state. A stored 1 is
  // sent with kind 0, a stored 0 with kind 1.
  const float stored = static_cast<float>(value);
  send_to_link(stored, stored > 0.01f ? 0.0f : 1.0f);
}

void tav_button::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  // Sent before the switch updates the flags: during a press the target still finds mouse_down as
  // it was before.
  send_to_link(get_value(), static_cast<float>(event.kind));
  switch (event.kind) {
    case 0: mouse_down = true; break;
    case 1: {
      mouse_down = false;
      mouse_over = false;
      tav_widget* hovered = tav_widgetregistry::hovered_widget().get_or_null();
      // The button itself can be the hovered widget on an ordinary click, so it is ruled out
      // before the type is checked.
      if (hovered && hovered != static_cast<tav_widget*>(this) && hovered->type_id() == map_facet_type_id &&
          facet_drop_handler)
        facet_drop_handler(hovered, tav_wptr<tav_widget>(static_cast<tav_widget*>(this)));
      break;
    }
    case 3: mouse_over = false; break;
    case -2:
      // Hover events repeat, but only the first one after a leave or a release sets the time, so
      // hover_since marks the start of the hover.
      if (!mouse_over) {
        mouse_over = true;
        hover_since = static_cast<int>(gl_frame_clock_ms());
      }
      break;
    default: break;
  }
}

void tav_button::render() {
  float c[4];
  gl_get_color(c);
  if (mouse_down && highlight)
    for (int i = 0; i < 3; ++i) c[i] += 0.25f;
  // The base class draws with a clear fill here. The owner's colour is already saved in c for the
  // face below.
  gl_color(ui_clear);
  tav_widget::render();
  t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
  // With the default shading of 25 the y1 edge is darker by 25 / 255, about 0.1, than the y2 edge.
  const float s = shading / 255.0f;
  glBegin(GL_TRIANGLE_FAN);
  glColor4f(c[0] - s, c[1] - s, c[2] - s, c[3]);
  glVertex2f(bbox.x1, bbox.y1);
  glColor4f(c[0], c[1], c[2], c[3]);
  glVertex2f(bbox.x1, bbox.y2);
  glVertex2f(bbox.x2, bbox.y2);
  glColor4f(c[0] - s, c[1] - s, c[2] - s, c[3]);
  glVertex2f(bbox.x2, bbox.y1);
  glEnd();
  resync_color();
}

void tav_button::draw_outline() {
  float c[4];
  gl_get_color(c);
  // At rest the left and y2 edges are lighter by 0.2 and the other two darker by 0.2. While held
  // the signs swap and shrink to 0.04, so the button looks pressed in.
  const bool held = mouse_down && highlight;
  const float d1 = held ? -0.04f : 0.2f;
  const float d2 = held ? 0.04f : -0.2f;
  t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
  glBegin(GL_LINES);
  glColor4f(c[0] + d1, c[1] + d1, c[2] + d1, 1.0f);
  glVertex2f(bbox.x1, bbox.y1);
  glVertex2f(bbox.x1, bbox.y2);
  glVertex2f(bbox.x1, bbox.y2);
  glVertex2f(bbox.x2, bbox.y2);
  glColor4f(c[0] + d2, c[1] + d2, c[2] + d2, 1.0f);
  glVertex2f(bbox.x2, bbox.y2);
  glVertex2f(bbox.x2, bbox.y1);
  glVertex2f(bbox.x2, bbox.y1);
  glVertex2f(bbox.x1, bbox.y1);
  glEnd();
  resync_color();
}

void tav_button::render_framed() {
  float c[4];
  gl_get_color(c);
  render();
  // render() leaves the clear colour in the cache, and the outline derives its shades from the
  // cached colour.
  gl_color(c);
  draw_outline();
}

void tav_button::render_with_texture(GLuint texture, double u, double v) {
  tav_widget::render();
  gl_translate(0, 0, 0.01);
  try {
    gl_draw_texture(bbox.x1 + 0.1f, bbox.y1 + 0.1f, bbox.x2 - 0.1f, bbox.y2 - 0.1f, u, v, texture);
  } catch (...) {
    // The offset is made without a matrix push, so it has to be taken back by hand on the error
    // path too.
    gl_translate(0, 0, -0.01);
    throw;
  }
  gl_translate(0, 0, -0.01);
}

void tav_button::render_with_bound_texture(double u, double v) { render_with_texture(0, u, v); }

void tav_button::render_in_ui_colour() {
  gl_color(ui_clear);
  tav_widget::render();
}

void tav_button::save_xml(TiXmlElement* parent) {
  TiXmlElement element("Button");
  element.SetAttribute("value", tav_c_locale::format("%g", value).c_str());
  tav_widget::save_xml(&element);
  parent->InsertEndChild(element);
}

void tav_button::load_xml(TiXmlElement* element, int load_context) {
  if (!element) return;
  // set_value() is virtual and notifies the link, so loading a value sends a command to a target
  // that is already linked.
  if (const char* v = element->Attribute("value")) set_value(static_cast<float>(tav_c_locale::to_double(v)));
  if (TiXmlElement* inner = element->FirstChildElement("InnerWidget"))
    tav_widget::load_xml(inner, load_context);
}
