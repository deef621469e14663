/*
 * Keeps one colour in step with seven sliders, a brightness slider, a swatch and a hue wheel.
 * Slider moves arrive in command(), screen picks in pick_at() and dialog results in
 * apply_dialog_colour(); all of them end in set_rgba(), which stores the colour, moves the sliders
 * and tells the link. A file-wide flag makes command() ignore the moves the picker makes itself.
 * base_colour holds the colour that the brightness slider scales. The wheel's vertices are built
 * once and shared by all pickers.
 */
#include <app/tav_dialog_seam.h>
#include <app/tav_glstate.h>
#include <app/tav_sysutils.h>
#include <app/tav_xmlhelpers.h>
#include <tinyxml.h>
#include <widgets/tav_choice.h>
#include <widgets/tav_colorpicker.h>
#include <widgets/tav_slider.h>
#include <widgets/tav_textbutton.h>
#include <wx/app.h>
#include <wx/colordlg.h>
#include <wx/intl.h>

#include <cmath>
#include <vector>

GLenum tav_colorpicker::pick_buffer = GL_BACK;
// Belongs to the shared vertex list, not to one picker: once it is set, no picker builds the wheel
// again.
bool tav_colorpicker::wheel_built = false;

namespace {

// Set while a picker moves its own sliders: their commands are not news.
bool applying = false;

// Clears the flag when the scope ends, also on an exception. Do not nest two of these: the inner
// one would clear the flag while the outer scope still needs it.
struct t_applying {
  t_applying() { applying = true; }
  ~t_applying() { applying = false; }
};

const float grey[4] = {0.35f, 0.35f, 0.35f, 1.0f};

// Slider order of the open panel with text and link index.
struct t_slider_spec {
  const char* text;
  int link;
};
// The position in this table is the index into sliders_, which the accessors and get_slider() rely
// on. The link number is what command() receives: 0 to 3 select the red, green, blue and alpha
// path, 5 to 7 the hue path. Number 4 is left out because the brightness slider uses it.
const t_slider_spec slider_specs[7] = {{"Red", 0},        {"Green", 1}, {"Blue", 2}, {"Hue", 5},
                                       {"Saturation", 6}, {"Value", 7}, {"Alpha", 3}};

// Five floats per vertex: x, y, red, green, blue. draw_wheel() depends on this layout.
std::vector<float>& wheel_vertices() {
  static std::vector<float> vertices;
  return vertices;
}

float range_value(tav_slider* s) { return s != nullptr ? s->get_value() : 0.0f; }

}  // namespace

tav_colorpicker::tav_colorpicker() {
  // The sliders need a pointer to the picker while it is still being built; this works because the
  // widget base part is already complete.
  tav_wptr<tav_widget> self(static_cast<tav_widget*>(this));
  swatch_ = tav_wptr<tav_button>(new tav_button);
  label_ = tav_wptr<tav_textbutton>(new tav_textbutton);
  label_->set_bbox(0, 0, 6, 1);
  for (int i = 0; i < 7; ++i) {
    sliders_[i] = tav_wptr<tav_slider_ext>(new tav_slider_ext);
    tav_slider_ext* s = sliders_[i].get();
    s->set_text(slider_specs[i].text);
    s->set_caption(slider_specs[i].text);
    s->set_link(self, slider_specs[i].link);
    s->set_right(12.5f);
  }
  // Hue runs in degrees, matching what rgb_to_hsv() and hsv_to_rgb() use.
  hue()->set_range(0, 360);
  hue()->loval = 0;
  hue()->hival = 360;
  brightness_ = tav_wptr<tav_slider>(new tav_slider);
  toggle_ = tav_wptr<tav_openpanelchoice>(new tav_openpanelchoice);
  const float bw = label_->width() + toggle_->width() + spacing;
  tav_slider* b = brightness_.get();
  b->horizontal = true;
  b->set_box(t_rectf{0, 0, bw, 1});
  b->touched_rect = t_rectf{0, 0, bw, 1};
  b->normal_rect = t_rectf{0, 0, bw, 1};
  // Set before the link, so the starting value does not reach command() of the unfinished picker.
  b->set_value(1.0f);
  b->set_link(self, 4);
  // The qualified call goes past the button's set_value() and the command it would send.
  toggle_->tav_widget::set_value(0.0f);
  set_bbox(0, 0, 13, 5);
  set_caption(_("Colorpicker. Doubleclick for color dialog").utf8_string());
  // Until a slider, a pick or the dialog replaces it, brightness scales the drawing colour that
  // was current at construction.
  gl_get_color(base_colour);
}

// Deletes the parts in reverse order of creation. The tracking pointers do not own them, but a
// part that is already gone reads as null, and deleting null does nothing.
tav_colorpicker::~tav_colorpicker() {
  // Gone already when the registry destroyed them first (shutdown).
  delete toggle_.get_or_null();
  delete brightness_.get_or_null();
  for (int i = 6; i >= 0; --i) delete sliders_[i].get_or_null();
  delete label_.get_or_null();
  delete swatch_.get_or_null();
}

void tav_colorpicker::set_caption(const std::string& text) {
  if (label_) label_->set_text(text);
  caption = text;
}

// The command carries no colour; the receiver has to read it from the picker.
void tav_colorpicker::notify_link() {
  if (tav_widget* target = linked.get_or_null()) {
    t_widget_command c;
    c.command = static_cast<float>(link_index);
    target->command(c);
  }
}

void tav_colorpicker::set_rgba(float r, float g, float b, float a) {
  colour[0] = r;
  colour[1] = g;
  colour[2] = b;
  colour[3] = a;
  {
    // Each slider is linked to this picker, so without the flag moving one would come back through
    // command() and call set_rgba() again with half-updated sliders.
    t_applying flag;
    if (red()) red()->set_value(r);
    if (green()) green()->set_value(g);
    if (blue()) blue()->set_value(b);
    if (alpha()) alpha()->set_value(a);
    double h = 0, s = 0, v = 0;
    rgb_to_hsv(r, g, b, &h, &s, &v);
    if (hue()) hue()->set_value_in_range(h, false);
    if (saturation()) saturation()->set_value(static_cast<float>(s));
    if (value_slider()) value_slider()->set_value(static_cast<float>(v));
  }
  // Runs after the flag is cleared. The flag covers every picker, so a target that reacts by
  // operating another picker would otherwise find its commands ignored.
  notify_link();
}

void tav_colorpicker::get_rgb(float out[4]) const {
  out[0] = colour[0];
  out[1] = colour[1];
  out[2] = colour[2];
  out[3] = 1.0f;
}

// Names must match exactly in lower case. An unknown name or a slider that is gone gives an empty
// pointer, which throws when used.
tav_wptr<tav_widget> tav_colorpicker::get_slider(const std::string& name) const {
  const char* names[7] = {"red", "green", "blue", "hue", "saturation", "value", "alpha"};
  for (int i = 0; i < 7; ++i)
    if (name == names[i] && sliders_[i])
      return tav_wptr<tav_widget>(static_cast<tav_widget*>(sliders_[i].get()));
  return tav_wptr<tav_widget>();
}

void tav_colorpicker::command(t_widget_command c) {
  if (applying) return;
  const int number = static_cast<int>(c.command);
  const int kind = static_cast<int>(c.kind);
  if (number == 4) {
    if (kind != -1 && kind != 1) return;
    // Scales base_colour and not the shown colour, so moving the slider down and up again loses
    // nothing. A base of (0.8, 0.4, 0.2) at 0.5 gives (0.4, 0.2, 0.1), and back at 1 the base
    // returns.
    const float b = range_value(brightness());
    set_rgba(base_colour[0] * b, base_colour[1] * b, base_colour[2] * b, range_value(alpha()));
    return;
  }
  if (kind != -1 && kind != 1 && kind != 4) return;
  float r = 0, g = 0, b = 0;
  // Hue, saturation and value sliders define the colour together. For the other numbers, alpha
  // included, the red, green and blue sliders do. set_rgba() then brings the other group into
  // line.
  if (number < 0 || number > 4) {
    double dr = 0, dg = 0, db = 0;
    hsv_to_rgb(range_value(hue()), range_value(saturation()), range_value(value_slider()), &dr, &dg, &db);
    r = static_cast<float>(dr);
    g = static_cast<float>(dg);
    b = static_cast<float>(db);
  } else {
    r = range_value(red());
    g = range_value(green());
    b = range_value(blue());
  }
  set_rgba(r, g, b, range_value(alpha()));
  // The new colour becomes the reference for later brightness moves.
  base_colour[0] = r;
  base_colour[1] = g;
  base_colour[2] = b;
  base_colour[3] = 1.0f;
}

void tav_colorpicker::apply_dialog_colour(float r, float g, float b) {
  set_rgba(r, g, b, 1.0f);
  base_colour[0] = r;
  base_colour[1] = g;
  base_colour[2] = b;
  base_colour[3] = 1.0f;
  // The chosen colour is the new full-brightness reference, so the slider returns to 1. The flag
  // keeps that move from being taken as a user's brightness change.
  t_applying flag;
  if (brightness()) brightness()->set_value(1.0f);
}

void tav_colorpicker::pick_at(int x, int y) {
  GLint found = GL_BACK;
  glGetIntegerv(GL_READ_BUFFER, &found);
  // Opaque black remains as the result if the read fails, since OpenGL then leaves the array
  // untouched.
  float rgba[4] = {0, 0, 0, 1};
  gl_push_identity_2d();
  glReadBuffer(pick_buffer);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, rgba);
  glReadBuffer(static_cast<GLenum>(found));
  gl_pop_identity_2d();
  set_rgba(rgba[0], rgba[1], rgba[2], rgba[3]);
  for (int i = 0; i < 4; ++i) base_colour[i] = rgba[i];
  t_applying flag;
  if (brightness()) brightness()->set_value(1.0f);
}

void tav_colorpicker::handle_event(const t_widget_mouse_event& event) {
  // Calls the widget's handler and not the button's, so the link gets no button commands from
  // here, only those of notify_link().
  tav_widget::handle_event(event);
  switch (event.kind) {
    case widget_event_release: notify_link(); break;
    case widget_event_double_click: {
      // Components become bytes by cutting the fraction: 1.0 gives 255, 0.5 gives 127. The
      // colour's alpha is not passed on.
      const wxColour initial(static_cast<unsigned char>(static_cast<int>(colour[0] * 255) % 256),
                             static_cast<unsigned char>(static_cast<int>(colour[1] * 255) % 256),
                             static_cast<unsigned char>(static_cast<int>(colour[2] * 255) % 256), 255);
      wxWindow* parent = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
      wxColourData data;
      data.SetColour(initial);
      wxColourDialog dialog(parent, &data);
      dialog.SetTitle(_("New colour"));
      t_dialog_request request;
      request.kind = tav_dialog_kind::modal;
      request.title = "New colour";
      // Any answer other than OK leaves the colour and the sliders as they were.
      if (dialog_seam().show_modal(dialog, request) == wxID_OK) {
        const wxColour chosen = dialog.GetColourData().GetColour();
        if (chosen.IsOk())
          apply_dialog_colour(chosen.Red() / 255.0f, chosen.Green() / 255.0f, chosen.Blue() / 255.0f);
      }
      break;
    }
    case widget_event_drag: pick_at(event.x, event.y); break;
    default: break;
  }
}

bool tav_colorpicker::is_open() const {
  tav_openpanelchoice* toggle = panel_toggle();
  // The toggle flips its own value when the mouse is released over it; the picker only reads that
  // value, on each render.
  return toggle != nullptr && toggle->tav_widget::get_value() > 0.5f;
}

// Works from the top right corner: the toggle first, then the label to its left. The matrix stays
// at the label's origin so that render_open() can continue from there, so callers must push and
// pop around it.
void tav_colorpicker::render_header(float w, float h) {
  tav_openpanelchoice* toggle = panel_toggle();
  tav_textbutton* label = label_.get_or_null();
  if (toggle == nullptr || label == nullptr) return;
  gl_translate(w - toggle->width() - spacing, h - toggle->height() - spacing, 0);
  gl_color(grey);
  toggle->render_framed();
  gl_translate(-(label->width() + spacing), 0, 0);
  gl_color(grey);
  label->render_framed();
}

void tav_colorpicker::render_open(float w, float h) {
  tav_button* sw = swatch();
  gl_push_matrix();
  render_header(w, h);
  if (sw != nullptr) {
    gl_translate(-(sw->width() + spacing), 0, 0);
    // The swatch gets what the label and toggle leave of the row, less four gaps: two at the outer
    // ends and two between the parts.
    sw->set_right(w - panel_toggle()->width() - label_->width() - 4 * spacing);
    const float c[4] = {colour[0], colour[1], colour[2], 1};
    gl_color(c);
    sw->render_framed();
  }
  gl_pop_matrix();
  gl_push_matrix();
  gl_translate(spacing, h - spacing - panel_toggle()->height() - spacing, 0);
  // Alpha is drawn after blue although it is last in the array. Each slider moves the origin down
  // by its own height and a gap, so one that is gone leaves no hole.
  for (int i : {0, 1, 2, 6, 3, 4, 5}) {
    tav_slider_ext* s = sliders_[i].get_or_null();
    if (s == nullptr) continue;
    gl_translate(0, -(s->height() + spacing), 0);
    gl_color(grey);
    s->render();
  }
  gl_pop_matrix();
}

void tav_colorpicker::render_closed(float w, float h) {
  tav_button* sw = swatch();
  tav_openpanelchoice* toggle = panel_toggle();
  gl_push_matrix();
  render_header(w, h);
  gl_pop_matrix();
  if (sw != nullptr && toggle != nullptr) {
    gl_push_matrix();
    gl_translate(w - sw->width() - spacing, h - 2 * toggle->height() - 2 * spacing, 0);
    // As wide as toggle, gap and label together, which lines it up with the header above and the
    // brightness slider below.
    sw->set_right(toggle->width() + spacing + label_->width());
    const float c[4] = {colour[0], colour[1], colour[2], 1};
    gl_color(c);
    sw->render_framed();
    gl_pop_matrix();
    gl_push_matrix();
    gl_translate(w - sw->width() - spacing, h - 3 * toggle->height() - 3 * spacing, 0);
    gl_color(grey);
    if (brightness()) brightness()->render();
    gl_pop_matrix();
  }
  gl_push_matrix();
  gl_translate(spacing, spacing, 0);
  if (wheel_built) {
    // Moves to the centre of the square at the left and scales the unit circle to fit. With h at 5
    // and gaps of 0.25 both the centre offset and the radius are 2.25.
    gl_translate((h - 2 * spacing) / 2, (h - 2 * spacing) / 2, 0.01);
    gl_scale(h / 2 - spacing, h / 2 - spacing, 1);
    draw_wheel();
  } else {
    // The first closed render only fills the list; the wheel appears from the next one on. The
    // list is appended to, so this branch must run just once.
    std::vector<float>& v = wheel_vertices();
    const float pi2 = 6.2831853f;
    for (int i = 0; i < 120; ++i) {
      double r = 0, g = 0, b = 0;
      // One triangle for every 3 degrees of hue, white at the centre. Sine is used for x and
      // cosine for y, so hue 0 starts at the top and runs clockwise; i = 40 is hue 120, pure
      // green.
      hsv_to_rgb(3.0 * i, 1, 1, &r, &g, &b);
      const float a0 = static_cast<float>(i) / 120.0f * pi2, a1 = static_cast<float>(i + 1) / 120.0f * pi2;
      const float rim[3] = {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)};
      v.insert(v.end(), {0, 0, 1, 1, 1});
      v.insert(v.end(), {std::sin(a0), std::cos(a0), rim[0], rim[1], rim[2]});
      v.insert(v.end(), {std::sin(a1), std::cos(a1), rim[0], rim[1], rim[2]});
    }
    wheel_built = true;
  }
  gl_pop_matrix();
}

void tav_colorpicker::draw_wheel() {
  const std::vector<float>& v = wheel_vertices();
  glEnableClientState(GL_COLOR_ARRAY);
  // The pointers address program memory, so no array buffer may be bound, and the vertex array
  // must already be enabled: only the colour array is switched on here.
  glVertexPointer(2, GL_FLOAT, 5 * sizeof(float), v.data());
  glColorPointer(3, GL_FLOAT, 5 * sizeof(float), v.data() + 2);
  // 120 triangles of three vertices make 360, so this count has to follow the number of sectors
  // built in render_closed().
  glDrawArrays(GL_TRIANGLES, 0, 360);
  glDisableClientState(GL_COLOR_ARRAY);
  float current[4];
  gl_get_color(current);
  glColor4fv(current);  // the colour array left the driver's colour behind
}

void tav_colorpicker::render() {
  gl_push_matrix();
  gl_color(grey);
  tav_widget::render();
  gl_translate(0, 0, 0.01);
  tav_button::render();
  tav_button::draw_outline();
  gl_translate(0, 0, 0.01);
  if (is_open()) {
    // The height is counted from y1, so the lower edge stays in place and the panel grows upwards,
    // from 5 to 11 units.
    bbox.y2 = bbox.y1 + 11;
    render_open(width(), height());
  } else {
    bbox.y2 = bbox.y1 + 5;
    render_closed(width(), height());
  }
  gl_pop_matrix();
}

void tav_colorpicker::save_xml(TiXmlElement* parent) {
  TiXmlElement element("ColorPicker");
  xml_set_double(&element, "Red", colour[0]);
  xml_set_double(&element, "Green", colour[1]);
  xml_set_double(&element, "Blue", colour[2]);
  xml_set_double(&element, "Alpha", colour[3]);
  // Writes a Button element inside this one, and the widget part inside that; load_xml() walks
  // down the same two levels.
  tav_button::save_xml(&element);
  parent->InsertEndChild(element);
}

void tav_colorpicker::load_xml(TiXmlElement* element, int context) {
  if (element == nullptr) return;
  const char* names[4] = {"Red", "Green", "Blue", "Alpha"};
  for (int i = 0; i < 4; ++i) {
    // Starts from the present component, so an attribute that cannot be read leaves it unchanged.
    double v = colour[i];
    if (xml_get_double(element, names[i], &v)) colour[i] = static_cast<float>(v);
  }
  if (TiXmlElement* button = element->FirstChildElement("Button"))
    if (TiXmlElement* inner = button->FirstChildElement("InnerWidget")) tav_widget::load_xml(inner, context);
  // Told once, after all four components and the widget part are loaded, so the target does not
  // see a half-loaded colour.
  notify_link();
}
