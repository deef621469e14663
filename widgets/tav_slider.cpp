/*
 * Implements the plain slider and its layer, audio and labelled variants. A pointer event becomes
 * a position in 0..1, goes through the virtual set_value, is stored by the base widget and is then
 * announced to the linked widget; layer sliders also pass it to an installed propagator. A slider
 * has a touched and a normal rectangle and swaps its box between them, so code that resizes it
 * must keep all three in step. Facet assignment and propagation run through hooks that do nothing
 * while unset.
 */
#include <widgets/tav_slider.h>

#include <app/tav_glstate.h>
#include <app/tav_palette.h>
#include <app/tav_text.h>
#include <app/tav_xmlhelpers.h>
#include <widgets/tav_widgetregistry.h>

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/utils.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr int map_facet_type_id = 19;
// Must equal tav_scrollbar::scrollbar_type_id, since handle_event compares a hovered widget's type
// with it.
constexpr int scrollbar_type_id = 22;

tav_slider::facet_assigner facet_assigner_fn = nullptr;
chained_slider_propagator propagator_fn = nullptr;
// One flag for all layer sliders: while one propagates, the sliders it sets do not start a round
// of their own.
bool propagation_flag = false;

void fill_rect(const t_rectf& r) { glRectf(r.x1, r.y1, r.x2, r.y2); }

void outline_rect(float x1, float y1, float x2, float y2) {
  glBegin(GL_LINE_LOOP);
  glVertex2f(x1, y1);
  glVertex2f(x2, y1);
  glVertex2f(x2, y2);
  glVertex2f(x1, y2);
  glEnd();
}

}  // namespace

static_assert(WXK_SHIFT == 306, "the route gesture is keyed to this code");

// ---- tav_slider -------------------------------------------------------------

tav_slider::tav_slider() { tav_widget::set_value(0.5f); }

tav_slider::~tav_slider() = default;

t_rectf tav_slider::box() const { return bbox; }

// Changes the box alone, which lets touch and untouch switch sizes without losing either
// rectangle; set_bbox changes all three.
void tav_slider::set_box(const t_rectf& r) { tav_widget::set_bbox(r.x1, r.y1, r.x2, r.y2); }

void tav_slider::set_right(float x2) {
  tav_widget::set_right(x2);
  // Both rectangles follow the new edge. Otherwise the box would no longer equal touched_rect and
  // is_touched would turn false.
  touched_rect.x2 = x2;
  normal_rect.x2 = x2;
}

void tav_slider::set_bottom(float y2) {
  tav_widget::set_bottom(y2);
  touched_rect.y2 = y2;
  normal_rect.y2 = y2;
}

void tav_slider::set_bbox(float x1, float y1, float x2, float y2) {
  tav_widget::set_bbox(x1, y1, x2, y2);
  touched_rect = t_rectf{x1, y1, x2, y2};
  normal_rect = touched_rect;
}

void tav_slider::touch() {
  tav_widget::touch();
  // A second touch finds the box already at touched_rect and so does not overwrite the saved
  // normal size with it.
  if (box() != touched_rect) normal_rect = box();
  set_box(touched_rect);
}

void tav_slider::untouch() {
  // A normal rectangle without area is not restored, as the slider would vanish.
  if (normal_rect.width() > 0 && normal_rect.height() > 0) set_box(normal_rect);
}

// After set_bbox both rectangles are equal, so such a slider counts as touched even if touch was
// not called.
bool tav_slider::is_touched() { return box() == touched_rect; }

float tav_slider::get_value() {
  const float normalised = static_cast<float>(value);
  // The stored value stays in 0..1 and the range is applied on reading: value 0.25 in 10..20 reads
  // as 12.5.
  return loval + (hival - loval) * normalised;
}

void tav_slider::set_value(float v) {
  tav_widget::set_value(v);
  if (linked) linked->command(t_widget_command{static_cast<float>(link_index), 0.0f, 0.0f, 4.0f});
}

double tav_slider::pointer_value(float x1, float y1, float x2, float y2, float x, float y) {
  // The longer side is the axis, and a square box counts as vertical.
  const float t = (x2 - x1 > y2 - y1) ? (x - x1) / (x2 - x1) : (y - y1) / (y2 - y1);
  if (t > 1.0f) return 1.0;
  // Rounds down to thousandths: x = 3.3337 in a box 10 wide gives 0.333. Zero must stay the first
  // argument of max, because a box without extent can make t NaN and max then returns that first
  // argument.
  return std::floor(static_cast<double>(std::max(0.0f, t)) * 1000.0) / 1000.0;
}

void tav_slider::set_value_from_pointer(const t_widget_mouse_event& event) {
  set_value(static_cast<float>(pointer_value(event.x1, event.y1, event.x2, event.y2, event.x, event.y)));
}

bool tav_slider::shift_held() {
  // A host that supplies key_down is asked first and its answer is final.
  if (widget_host().key_down != nullptr) return widget_host().key_down(WXK_SHIFT);
  // Asking the window system needs one; headless runs have none.
  return wxTheApp != nullptr && wxGetKeyState(WXK_SHIFT);
}

void tav_slider::set_facet_assigner(facet_assigner assigner) { facet_assigner_fn = assigner; }

void tav_slider::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  if (linked) {
    // Sent before the switch, so on a press or drag it carries the value from before the pointer
    // position is applied; set_value then sends a second command of kind 4.
    linked->command(
        t_widget_command{static_cast<float>(link_index), get_value(), 0.0f, static_cast<float>(event.kind)});
  }
  switch (event.kind) {
    case 0:
    case -1:
      if (is_touched() || touched_rect == box()) set_value_from_pointer(event);
      break;
    case 1: {
      tav_wptr<tav_widget> hovered = tav_widgetregistry::hovered_widget();
      // With no other widget under the pointer the slider takes its touched size. Otherwise the
      // event is about that other widget, and just a slider or scrollbar with shift held, or a map
      // facet, has an effect.
      if (!hovered || hovered.get() == this) {
        touch();
        break;
      }
      const int type = hovered->type_id();
      if ((type == slider_type_id || type == scrollbar_type_id) && shift_held()) {
        connect(hovered);
      } else if (type == map_facet_type_id && facet_assigner_fn != nullptr) {
        facet_assigner_fn(*hovered, *this);
      }
      break;
    }
    case 2: apply_secondary_value(); break;
    case 5: untouch(); break;
    default: break;
  }
}

void tav_slider::draw_level_bar() {
  t_rectf level = box();
  // The bar shows the stored 0..1 value, so loval and hival do not affect it. In a horizontal box
  // 10 by 1, value 0.3 fills x 0..3 and y 0.1..0.9.
  const float v = static_cast<float>(value);
  if (horizontal) {
    const float inset = level.height() * 0.1f;
    level.y1 += inset;
    level.y2 -= inset;
    level.x2 = level.x1 + level.width() * v;
  } else {
    const float inset = level.width() * 0.1f;
    level.x1 += inset;
    level.x2 -= inset;
    level.y2 = level.y1 + level.height() * v;
  }
  fill_rect(level);
}

void tav_slider::render() {
  gl_color(ui_face);
  tav_widget::render();
  gl_translate(0, 0, 0.01);
  gl_color(ui_orange);
  draw_level_bar();
  gl_translate(0, 0, 0.01);
  gl_color(ui_light_grey);
  draw_outline();
  gl_translate(0, 0, -0.02);
}

void tav_slider::save_xml(TiXmlElement* parent) {
  TiXmlElement* element = new TiXmlElement("Slider");
  xml_set_double(element, "value", value);
  // Default range ends are left out. load_xml keeps a field whose attribute is absent, so the file
  // restores the range properly in a slider that still has 0 and 1.
  if (loval != 0.0f) xml_set_double(element, "loval", loval);
  if (hival != 1.0f) xml_set_double(element, "hival", hival);
  tav_widget::save_xml(element);
  // The parent element takes ownership, so the element must not be deleted here.
  parent->LinkEndChild(element);
}

namespace {

// A range end the file cannot give as an ordinary number stays as it was:
// every reader of the slider would otherwise get NaN or infinity.
bool finite_float(double number) { return std::isfinite(number) && std::fabs(number) <= FLT_MAX; }

}  // namespace

void tav_slider::load_xml(TiXmlElement* element, int load_context) {
  double number = 0.0;
  // Each read starts from the field's own number: text that is no number
  // leaves the field alone instead of taking the previous attribute's.
  if (element->Attribute("value") != nullptr) {
    number = value;
    xml_get_double(element, "value", &number);
    // Out of the float range is out of 0..1 too; NaN stays NaN (stored as 0).
    if (!std::isnan(number)) number = std::clamp(number, -1.0, 2.0);
    // The call is virtual: loading also informs a linked widget, and in a layer slider it starts a
    // propagation.
    set_value(static_cast<float>(number));
  }
  if (element->Attribute("loval") != nullptr) {
    number = loval;
    xml_get_double(element, "loval", &number);
    if (finite_float(number)) loval = static_cast<float>(number);
  }
  if (element->Attribute("hival") != nullptr) {
    number = hival;
    xml_get_double(element, "hival", &number);
    if (finite_float(number)) hival = static_cast<float>(number);
  }
  if (TiXmlElement* inner = element->FirstChildElement("InnerWidget"))
    tav_widget::load_xml(inner, load_context);
}

// ---- tav_layerslider --------------------------------------------------------

void set_chained_slider_propagator(chained_slider_propagator propagator) { propagator_fn = propagator; }

tav_layerslider::~tav_layerslider() {
  track.reset();
  layer.reset();
}

bool tav_layerslider::propagation_running() { return propagation_flag; }

void tav_layerslider::set_link(tav_wptr<tav_widget> target, int index) {
  // The layer is remembered just for a target of the layer type; the link itself is set for any
  // target.
  if (target && target->type_id() == layer_type_id) {
    layer = target;
  } else {
    layer.reset();
  }
  tav_widget::set_link(target, index);
}

void tav_layerslider::set_value(float v) {
  tav_slider::set_value(v);
  // The value is already stored and announced here, so a slider set by a running propagation still
  // updates itself and merely does not propagate further.
  if (propagation_flag) return;
  propagation_flag = true;
  try {
    if (track && propagator_fn != nullptr) propagator_fn(*track, *this, layer ? layer.get() : nullptr);
  } catch (...) {
    // Without this reset an exception from the propagator would leave propagation off for all
    // layer sliders.
    propagation_flag = false;
    throw;
  }
  propagation_flag = false;
}

// ---- tav_audioslider --------------------------------------------------------

tav_audioslider::~tav_audioslider() = default;

namespace {

// Green at the low end through yellow to red at the high end, in three bands.
void draw_meter_bands(const t_rectf& r, float alpha) {
  const float h = r.height();
  const float y_a = r.y1 + 0.33f * h;
  const float y_b = r.y1 + 0.66f * h;
  glBegin(GL_QUADS);
  glColor4f(0, 1, 0, alpha);
  glVertex2f(r.x1, r.y1);
  glVertex2f(r.x2, r.y1);
  // The colour stays in force for the next eight vertices, which makes the middle band plain
  // yellow; the outer bands blend into green and red.
  glColor4f(1, 1, 0, alpha);
  glVertex2f(r.x2, y_a);
  glVertex2f(r.x1, y_a);
  glVertex2f(r.x1, y_a);
  glVertex2f(r.x2, y_a);
  glVertex2f(r.x2, y_b);
  glVertex2f(r.x1, y_b);
  glVertex2f(r.x1, y_b);
  glVertex2f(r.x2, y_b);
  glColor4f(1, 0, 0, alpha);
  glVertex2f(r.x2, r.y2);
  glVertex2f(r.x1, r.y2);
  glEnd();
}

}  // namespace

void tav_audioslider::render() {
  if (horizontal) {
    tav_slider::render();
    return;
  }
  float saved[4];
  gl_get_color(saved);
  gl_color(ui_clear);
  tav_widget::render();
  gl_translate(0, 0, 0.01);
  // The whole scale is drawn faintly first; the second pass covers it at full strength up to the
  // level.
  draw_meter_bands(box(), 0.4f);
  gl_translate(0, 0, 0.01);
  {
    const float* e = window_extents;
    // A level that is not a number shows as silence; it would reach the
    // scissor box's integer conversion otherwise.
    const float level_f = std::isnan(level) ? 0.0f : static_cast<float>(std::clamp(level, 0.0, 1.0));
    // Clipping instead of scaling keeps each colour at its height, so a low level shows green.
    // With extents from 100 to 300, level 0.25 shows 100 to 150.
    t_scissor_guard clip(e[0], e[1], e[2], e[1] + (e[3] - e[1]) * level_f);
    draw_meter_bands(box(), 1.0f);
  }
  gl_translate(0, 0, -0.02);
  // The per-vertex colours went behind the colour cache's back.
  glColor4fv(saved);
  gl_color(saved);
}

// ---- tav_slider_ext ---------------------------------------------------------

tav_slider_ext::tav_slider_ext() {
  horizontal = true;
  set_box(t_rectf{0.0f, 0.0f, 7.5f, 1.0f});
  // set_box leaves these two alone, so they are brought in line by hand.
  touched_rect = box();
  normal_rect = box();
  auto* field = new tav_spinctrl;
  field->bbox.x2 = 5.0f;
  spin = tav_wptr<tav_spinctrl>(field);
  field->attach(tav_wptr<tav_widget>(this));
}

tav_slider_ext::~tav_slider_ext() {
  // The field goes to the registry's deletion queue; with the registry already gone there is no
  // queue to use.
  if (spin && tav_widgetregistry::exists()) tav_widgetregistry::queue_deletion(tav_wptr<tav_widget>(spin));
}

float tav_slider_ext::spin_width() { return spin ? spin->bbox.width() : 0.0f; }

void tav_slider_ext::set_right(float w) {
  // Here w is the width of the whole control: 0.375 each for label and slider and 0.25 for the
  // number field. For w = 20 that is 7.5, 7.5 and 5, adding up to w when each part starts at x =
  // 0.
  const float part = 0.375f * w;
  // This also sets the bottom edge to 1, so set_bottom has to be called after set_right to last.
  tav_widget::set_bbox(bbox.x1, bbox.y1, part, 1.0f);
  touched_rect = t_rectf{bbox.x1, bbox.y1, part, 1.0f};
  normal_rect = touched_rect;
  text_rect.x2 = part;
  if (spin) spin->bbox.x2 = 0.25f * w;
}

void tav_slider_ext::set_bottom(float y2) {
  tav_widget::set_bottom(y2);
  touched_rect.y2 = y2;
  normal_rect.y2 = y2;
  if (spin) spin->bbox.y2 = y2;
}

float tav_slider_ext::width() { return box().width() + text_rect.width() + spin_width(); }

void tav_slider_ext::render() {
  gl_push_matrix();
  gl_color(ui_face);
  fill_rect(text_rect);
  tav_widget::render();
  if (engine_textrenderer != nullptr) {
    const float* e = window_extents;
    // The corners are sorted because a flipped transform can give the extents in reverse order.
    t_scissor_guard clip(std::min(e[0], e[2]), std::min(e[1], e[3]), std::max(e[0], e[2]),
                         std::max(e[1], e[3]));
    gl_push_matrix();
    gl_translate(text_rect.x1, text_rect.y1, 0.01);
    gl_color(ui_text);
    engine_textrenderer->gltext_draw_in_box(text, 13, e[0], e[1], e[2], e[3], 0);
    gl_pop_matrix();
  }
  // From here each part is drawn after moving right by the width of the one before it: label,
  // slider, field.
  gl_translate(text_rect.width(), 0, 0);
  gl_color(ui_face);
  tav_slider::render();
  gl_translate(box().width(), 0, 0);
  gl_color(ui_face);
  if (spin) spin->render();
  gl_pop_matrix();
  // The matrix is back at the label's left end, so one outline spans the three widths; without the
  // depth test the raised parts cannot hide it.
  t_gl_enable_guard no_depth(GL_DEPTH_TEST, false);
  gl_color(ui_outline);
  outline_rect(bbox.x1, bbox.y1, bbox.x2 + text_rect.width() + spin_width(), bbox.y2);
}

void tav_slider_ext::save_xml(TiXmlElement* parent) { tav_slider::save_xml(parent); }

void tav_slider_ext::load_xml(TiXmlElement* element, int load_context) {
  touch();
  tav_slider::load_xml(element, load_context);
  // Sets the box to normal_rect as it stands after the load, provided it has an area.
  untouch();
}
