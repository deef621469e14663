/*
 * Implements the on/off controls, whose state is the widget value with 0.5 as the threshold. A
 * release flips the value first and then runs the button's event handling, so the command for the
 * event carries the new state. The text button variant hides its link during these steps to avoid
 * repeated commands. The disclosure triangle changes only the drawing and inherits the toggling.
 */
#include <widgets/tav_choice.h>

#include <app/tav_glstate.h>
#include <platform/tav_c_locale.h>
#include <platform/tav_saturate.h>
#include <widgets/tav_rectf.h>

#include <tinyxml.h>

#include <cmath>

namespace {

void draw_triangle(const GLfloat corners[6], GLenum mode) {
  glBegin(mode);
  for (int i = 0; i < 3; ++i) glVertex2f(corners[2 * i], corners[2 * i + 1]);
  glEnd();
}

}  // namespace

// The distance from 1, cut to an integer: 0 gives 1, 1 gives 0, and 0.4 gives 0.6, which is cut to
// 0.
float tav_choice::toggled_value(double v) {
  return static_cast<float>(tav_saturating_cast<int>(std::fabs(v - 1.0)));
}

tav_choice::tav_choice() {
  tav_choice::set_value(0.0f);
  text = "x";
  alignment = 1;
}

tav_choice::~tav_choice() = default;

void tav_choice::handle_event(const t_widget_mouse_event& event) {
  // set_value() already sends a command of its own, so a linked widget hears twice about a
  // release: once for the value, once for the event.
  if (event.kind == 1) set_value(toggled_value(value));
  tav_button::handle_event(event);
}

void tav_choice::render() {
  if (value > 0.5)
    tav_textbutton::render();
  else
    tav_button::render();
}

void tav_choice::set_value(float v) { tav_button::set_value(v); }

void tav_choice::save_xml(TiXmlElement* parent) {
  TiXmlElement element("Choice");
  element.SetAttribute("value", tav_c_locale::format("%g", value).c_str());
  // Calls the widget's save directly, not the button's, so no Button element is nested inside;
  // load_xml() looks for InnerWidget right below this element.
  tav_widget::save_xml(&element);
  parent->InsertEndChild(element);
}

void tav_choice::load_xml(TiXmlElement* element, int load_context) {
  if (!element) return;
  if (const char* v = element->Attribute("value")) set_value(static_cast<float>(tav_c_locale::to_double(v)));
  if (TiXmlElement* inner = element->FirstChildElement("InnerWidget"))
    tav_widget::load_xml(inner, load_context);
}

tav_toggleabletextbutton::tav_toggleabletextbutton() = default;
tav_toggleabletextbutton::~tav_toggleabletextbutton() = default;

void tav_toggleabletextbutton::render() {
  if (value > 0.5) {
    float c[4];
    gl_get_color(c);
    // Keeps the owner's red and alpha and drops green and blue, which gives the tint.
    c[1] = c[2] = 0.0f;
    gl_color(c);
  }
  tav_textbutton::render();
}

void tav_toggleabletextbutton::handle_event(const t_widget_mouse_event& event) {
  // With the link parked, the toggle and the button part change state silently. The text button
  // part then runs with the link restored and sends the one command. The copy is a tracking
  // pointer, so it turns empty if the target dies meanwhile.
  tav_wptr<tav_widget> saved_link = linked;
  linked.reset();
  try {
    if (event.kind == 1) tav_choice::set_value(toggled_value(value));
    tav_button::handle_event(event);
  } catch (...) {
    linked = saved_link;
    throw;
  }
  linked = saved_link;
  tav_textbutton::handle_event(event);
}

tav_openpanelchoice::tav_openpanelchoice() = default;
tav_openpanelchoice::~tav_openpanelchoice() = default;

void tav_openpanelchoice::render() {
  tav_widget::render();
  {
    // The scope limits the disabled depth test to the face and frame.
    t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
    draw_rect_filled(t_rectf{bbox.x1, bbox.y1, bbox.x2, bbox.y2});
    tav_button::draw_outline();
  }
  const float w = width(), h = height();
  gl_push_matrix();
  if (value > 0.5) {
    // Turning by -90 degrees swings the box below the origin, and the shift by w brings it back.
    // In a 1 by 1 box the tip moves from (0.8, 0.5) to (0.5, 0.2).
    gl_translate(0, w, 0);
    gl_rotate(-90, 0, 0, 1);
  }
  const GLfloat corners[6] = {0.2f * w, 0.2f * h, 0.2f * w, 0.8f * h, 0.8f * w, 0.5f * h};
  gl_color(ui_symbol);
  draw_triangle(corners, GL_TRIANGLES);
  gl_color(ui_light_grey);
  draw_triangle(corners, GL_LINE_LOOP);
  gl_pop_matrix();
}
