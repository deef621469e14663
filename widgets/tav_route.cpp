/*
 * Carries a source widget's value through a muParser formula to a target widget and draws the
 * label box that edits the connection. Text enters through set_expression, where prepare_parser
 * binds it to the route's own variables; evaluate then refreshes those, runs the parser and passes
 * the clamped result on. A loaded route finds its target during evaluation, and render draws
 * nothing until then. render also stores the pixel boxes of the buttons that handle_event tests,
 * so a click needs an earlier drawing.
 */
#include <widgets/tav_route.h>

#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_glstate.h>
#include <app/tav_palette.h>
#include <app/tav_singleton.h>
#include <app/tav_sysutils_gui.h>
#include <app/tav_text.h>
#include <platform/tav_saturate.h>
#include <widgets/tav_routedialog.h>
#include <widgets/tav_widgetregistry.h>

#include <app/tav_muparser.h>
#include <tinyxml.h>
#include <wx/app.h>
#include <wx/defs.h>
#include <wx/intl.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int lower_panel_type_id = 4;
constexpr const char* dialog_section = "/dialogroute/";

tav_route_inputs* route_inputs = nullptr;
bool (*live_editor_query)() = nullptr;

// Input readers take whole numbers; a NaN or huge argument must not reach
// an int conversion.
int to_int(double v) { return tav_saturating_cast<int>(v); }

double fn_ceil(double v) { return std::ceil(v); }
double fn_mod(double a, double b) { return std::fmod(a, b); }
// The upper limit is tested first: clamp(1.4, 0, 1) gives 1 and clamp(-0.2, 0, 1) gives 0. A NaN
// fails both comparisons and comes back as NaN.
double fn_clamp(double v, double lo, double hi) { return v > hi ? hi : std::max(v, lo); }
double fn_midi(double channel, double number) {
  return route_inputs ? route_inputs->midi_value(to_int(channel), to_int(number)) : 0.0;
}
double fn_keyboard(double modifiers, double key) {
  return route_inputs ? route_inputs->keyboard_value(to_int(modifiers), to_int(key)) : 0.0;
}
double fn_dmx(double channel) { return route_inputs ? route_inputs->dmx_value(to_int(channel)) : 0.0; }
// A device slot nothing fills.
double fn_wii(double, double) { return 0.0; }

void default_editor(tav_route& route) {
  int x = 50, y = 50;
  // The same place rule as every dialog: Control held puts it on the main
  // window, else where it was last closed with OK.
  load_dialog_position("route", &x, &y);
  t_dialog_request request;
  request.title = wxGetTranslation("Expression Editor").ToStdString();
  request.x = x;
  request.y = y;
  std::string text;
  if (wxTheApp != nullptr && wxTheApp->IsGUI()) {
    request.kind = tav_dialog_kind::modal;
    tav_routedialog dialog(wxTheApp->GetTopWindow(), wxID_ANY, wxGetTranslation("Expression Editor"), &route);
    dialog.Move(x, y);
    // While open, the dialog may already have handed formulas to the route, so a cancel has to put
    // the first one back and not merely return.
    if (dialog_seam().show_modal(dialog, request) != wxID_OK) {
      dialog.restore_route();
      return;
    }
    text = dialog.text();
  } else {
    // Without a window system (the tools) a plain text prompt stands in.
    request.kind = tav_dialog_kind::text_entry;
    request.message = "x, millis, delta; ceil, mod, clamp, midi, keyboard, dmx";
    request.default_text = route.expression();
    const t_dialog_answer answer = dialog_seam().ask(request);
    if (answer.result != wxID_OK) return;
    text = answer.text;
  }
  {
    // The inner block ends the hold on the configuration before set_expression runs, since a
    // formula that fails there opens a message box.
    tav_singleton_hold<tav_config> config;
    config->set_int(dialog_section, "posx", x);
    config->set_int(dialog_section, "posy", y);
  }
  route.set_expression(text);
}

void (*editor_opener)(tav_route&) = &default_editor;

}  // namespace

void set_route_inputs(tav_route_inputs* inputs) { route_inputs = inputs; }

void tav_route::set_live_editor_query(bool (*query)()) { live_editor_query = query; }

void tav_route::set_editor(void (*opener)(tav_route&)) { editor_opener = opener ? opener : &default_editor; }

// ---- construction -----------------------------------------------------------

tav_route::tav_route(tav_wptr<tav_widget> source, tav_wptr<tav_widget> target)
    : source_(source), target_(target) {
  init();
}

tav_route::tav_route(tav_wptr<tav_widget> source, int saved_to_id, int load_offset)
    : source_(source), saved_target_id_(saved_to_id), load_offset_(load_offset) {
  init();
}

// Shared by both constructors. The parser and its functions must exist before set_expression,
// which evaluates the formula once.
void tav_route::init() {
  set_caption("expression route - doubleclick to edit formula");
  parser_ = std::make_unique<mu::Parser>();
  define_functions(*parser_);
  delta_ = 0.0;
  last_x_ = 0.0;
  std::fill(std::begin(label_offset_), std::end(label_offset_), 0.0f);
  std::fill(std::begin(drag_offset_), std::end(drag_offset_), 0.0f);
  set_expression(default_expression);
  paused_ = false;
}

tav_route::~tav_route() {
  // Endpoints still alive forget this route. Making the tracking pointer
  // fails once the registry has let go; nothing may escape a destructor.
  try {
    tav_wptr<tav_route> self(this);
    if (target_) target_->remove_route(self);
    if (source_) source_->remove_route(self);
  } catch (...) {
  }
}

void tav_route::define_functions(mu::Parser& parser) {
  // The last argument lets muParser fold a call with constant arguments, as in clamp(3, 0, 1) to
  // 1. These three depend on their arguments alone.
  parser.DefineFun("ceil", fn_ceil, true);
  parser.DefineFun("mod", fn_mod, true);
  parser.DefineFun("clamp", fn_clamp, true);
  // Live inputs change from frame to frame: never folded into constants.
  parser.DefineFun("midi", fn_midi, false);
  parser.DefineFun("keyboard", fn_keyboard, false);
  parser.DefineFun("dmx", fn_dmx, false);
  parser.DefineFun("wii", fn_wii, false);
}

// ---- formula ----------------------------------------------------------------

void tav_route::prepare_parser(const std::string& expression, mu::Parser& parser) {
  // Without a comment mark find gives npos and substr keeps the whole text; "x * 2 // double"
  // leaves "x * 2 ".
  const std::string formula = expression.substr(0, expression.find("//"));
  parser.SetExpr(formula);
  // The parser keeps these addresses and reads through them at each Eval, so evaluate only has to
  // update the members.
  parser.DefineVar("x", &x_);
  parser.DefineVar("millis", &millis_);
  parser.DefineVar("delta", &delta_);
  // SetExpr does not parse the text; muParser finds syntax errors and unknown names at the first
  // evaluation.
  parser.Eval();
}

void tav_route::set_expression(const std::string& expression) {
  try {
    prepare_parser(expression, *parser_);
    expression_ = expression;
    return;
  } catch (const mu::Parser::exception_type& error) {
    const std::string message = "Expression incorrect (" + error.GetMsg() + ") - reset to default [" +
                                std::string(default_expression) + "]";
    t_dialog_request request;
    request.kind = tav_dialog_kind::message_box;
    request.message = message;
    request.style = 0x8800;
    dialog_seam().ask(request);
  }
  // The default formula takes effect; the operator's text stays on the
  // route behind the comment mark, to be mended in the editor.
  std::string kept = expression;
  std::replace(kept.begin(), kept.end(), '\n', ' ');
  // This second call succeeds because the text before the first "//" is now the default formula:
  // "x +* 2" is stored as "1.0 * x // x +* 2". An empty text fails too and leaves the default
  // alone.
  set_expression(kept.empty() ? std::string(default_expression)
                              : std::string(default_expression) + " // " + kept);
}

// ---- evaluation -------------------------------------------------------------

bool tav_route::resolve_target() {
  tav_wptr<tav_widget> found = tav_widgetregistry::find_by_saved_id(saved_target_id_, load_offset_);
  if (!found) return false;
  target_ = found;
  target_->add_route(tav_wptr<tav_route>(this), true);
  return true;
}

// x and millis are refreshed before the formula runs, delta after it, so a formula sees the sum up
// to the frame before.
void tav_route::evaluate() {
  if (!target_ && !resolve_target()) return;
  if (!source_) throw "Null pointer";
  x_ = source_->value;
  millis_ = static_cast<double>(gl_frame_clock_ms());
  double result = 0.0;
  try {
    result = parser_->Eval();
  } catch (const mu::Parser::exception_type&) {
    return;
  }
  // Only rises count. Starting from 0, the values 0.2, 0.5, 0.3, 0.6 bring delta to 0.2, 0.5, 0.5
  // and 0.8.
  if (x_ > last_x_) delta_ += x_ - last_x_;
  last_x_ = x_;
  // Tested after the bookkeeping, so delta and last_x_ keep following the source during a pause;
  // only the write to the target stops.
  if (paused_) return;
  if (!target_) throw "Null pointer";
  // NaN passes unchanged; the base set_value stores 0 for it.
  const double clamped = std::isnan(result) ? result : (result > 1.0 ? 1.0 : std::max(0.0, result));
  target_->set_value(static_cast<float>(clamped));
}

// ---- lifetime ---------------------------------------------------------------

void tav_route::schedule_deletion() {
  if (deletion_scheduled_) return;  // a second request would delete it twice
  tav_wptr<tav_widget> self(this);
  deletion_scheduled_ = true;
  tav_widgetregistry::remove_top_level(self);
  tav_widgetregistry::schedule_deletion(self);
}

void tav_route::remove() {
  tav_wptr<tav_route> self(this);
  if (target_) target_->remove_route(self);
  if (source_) source_->remove_route(self);
  schedule_deletion();
}

// Used while the source is being destroyed, so only the surviving target is told.
void tav_route::detach_from_target() {
  if (target_) target_->remove_route(tav_wptr<tav_route>(this));
  schedule_deletion();
}

void tav_route::detach_from_source() {
  if (source_) source_->remove_route(tav_wptr<tav_route>(this));
  schedule_deletion();
}

// ---- persistence ------------------------------------------------------------

void tav_route::save_xml(TiXmlElement* parent) {
  TiXmlElement* element = new TiXmlElement("Route");
  element->SetAttribute("Function", expression_);
  if (source_) element->SetAttribute("from_id", source_->get_name_or_id());
  if (target_) element->SetAttribute("to_id", target_->get_name_or_id());
  // LinkEndChild takes ownership of the element, which is why nothing here deletes it.
  parent->LinkEndChild(element);
}

// ---- commands and mouse -----------------------------------------------------

void tav_route::command(t_widget_command command) {
  if (command.kind != 1.0f) return;
  if (command.command == 0.0f) {
    remove();
  } else if (command.command == 1.0f) {
    // render draws while either endpoint is toggled, so hiding must clear both.
    if (source_) source_->toggled = false;
    if (target_) target_->toggled = false;
  } else if (command.command == 2.0f) {
    open_editor();
  }
}

void tav_route::open_editor() { editor_opener(*this); }

std::string tav_route::label_text() const {
  constexpr size_t label_chars = 12;
  size_t chars = 0;
  for (size_t i = 0; i < expression_.size(); ++i) {
    // Count lead bytes only; continuation bytes belong to the one before.
    if ((static_cast<unsigned char>(expression_[i]) & 0xC0) == 0x80) continue;
    // Fires on the lead byte of the thirteenth character, so i ends the twelfth: "1.0 * x // note"
    // shows as "1.0 * x // n".
    if (chars++ == label_chars) return expression_.substr(0, i);
  }
  return expression_;
}

int tav_route::button_at(float window_x, float window_y) const {
  for (int i = 0; i < 4; ++i) {
    const float* e = button_extents_[i];
    // Projected corners may come in either order. The last test skips a box not drawn yet, whose
    // four zeros would otherwise match the point (0, 0).
    if (window_x >= std::min(e[0], e[2]) && window_x <= std::max(e[0], e[2]) &&
        window_y >= std::min(e[1], e[3]) && window_y <= std::max(e[1], e[3]) && e[0] != e[2]) {
      return i;
    }
  }
  return -1;
}

void tav_route::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  switch (event.kind) {
    case 0:
      press_point_[0] = event.x;
      press_point_[1] = event.y;
      pressed_button_ = button_at(event.x, event.y);
      break;
    case -1: {
      tav_wptr<tav_widget> hovered = tav_widgetregistry::hovered_widget();
      // Dragging the label onto the lower panel deletes the route; schedule_deletion ignores
      // repeats from further drag events.
      if (hovered && hovered.get() != this && hovered->type_id() == lower_panel_type_id) {
        remove();
      } else if (pressed_button_ < 0) {
        // Measured from the press point, not added up per event: a press at (100, 100) and a
        // pointer at (130, 90) give (30, -10). A drag begun on a button moves nothing.
        drag_offset_[0] = event.x - press_point_[0];
        drag_offset_[1] = event.y - press_point_[1];
      }
      break;
    }
    case 1: {
      // render uses the sum of both offsets, so turning 20 + 30 into 50 + 0 leaves the label in
      // place.
      label_offset_[0] += drag_offset_[0];
      label_offset_[1] += drag_offset_[1];
      drag_offset_[0] = drag_offset_[1] = 0.0f;
      const int button = pressed_button_;
      pressed_button_ = -1;
      // A button acts only when press and release fall on the same one, so sliding off cancels it.
      // Button 3 sends command 0, which removes the route.
      if (button >= 0 && button == button_at(event.x, event.y)) {
        // pause, edit, hide, delete: the member buttons of the label box
        static const float commands[4] = {-1.0f, 2.0f, 1.0f, 0.0f};
        if (button == 0) {
          paused_ = !paused_;
        } else {
          command(t_widget_command{commands[button], 0.0f, 0.0f, 1.0f});
        }
      }
      break;
    }
    case 2: open_editor(); break;
    default: break;
  }
}

// ---- drawing ----------------------------------------------------------------

void tav_route::label_position(float source_x1, float source_y1, float target_x1, float target_y1,
                               float offset_x, float offset_y, float canvas_w, float canvas_h, float* x,
                               float* y) {
  // The canvas counts as 17 units wide. At 1700 by 1000 pixels u is 100, so x stays within 10 to
  // 1400 and y within 10 to 850, which leaves room for render's box of 2 by 1 units.
  const float u = canvas_w / 17.0f;
  float lx = (source_x1 + target_x1) / 2.0f + offset_x;
  float ly = (source_y1 + target_y1) / 2.0f + offset_y;
  lx = lx > canvas_w - 3.0f * u ? canvas_w - 3.0f * u : std::max(lx, 10.0f);
  ly = ly > canvas_h - 1.5f * u ? canvas_h - 1.5f * u : std::max(ly, 10.0f);
  *x = lx;
  *y = ly;
}

namespace {

// Window pixels of a point under the current (emulated) matrices.
void project_point(double x, double y, float* wx, float* wy) {
  double mv[16], pr[16];
  gl_get_matrix(GL_MODELVIEW_MATRIX, mv);
  gl_get_matrix(GL_PROJECTION_MATRIX, pr);
  float vp[4];
  gl_get_viewport(vp);
  double eye[4];
  // The matrices are stored column by column. The point has z = 0 and w = 1, so the third column
  // drops out and the fourth is added as it is.
  for (int r = 0; r < 4; ++r) eye[r] = mv[r] * x + mv[4 + r] * y + mv[12 + r];
  double clip[4];
  for (int r = 0; r < 4; ++r)
    clip[r] = pr[r] * eye[0] + pr[4 + r] * eye[1] + pr[8 + r] * eye[2] + pr[12 + r] * eye[3];
  // Replaces a zero w so the divide has a usable divisor. A clip x of 0 lands mid-viewport: 850
  // for a width of 1700 starting at 0.
  const double w = clip[3] != 0.0 ? clip[3] : 1.0;
  *wx = static_cast<float>(vp[0] + vp[2] * (clip[0] / w + 1.0) / 2.0);
  *wy = static_cast<float>(vp[1] + vp[3] * (clip[1] / w + 1.0) / 2.0);
}

void draw_framed_unit_box() {
  gl_color(ui_face);
  glRectf(0, 0, 1, 1);
  gl_color(ui_outline);
  glBegin(GL_LINE_LOOP);
  glVertex2f(0, 0);
  glVertex2f(1, 0);
  glVertex2f(1, 1);
  glVertex2f(0, 1);
  glEnd();
}

}  // namespace

void tav_route::render() {
  if (live_editor_query != nullptr && !live_editor_query()) return;
  if (!source_) throw "Null pointer";
  // A loaded route whose target is still unresolved draws nothing yet.
  if (!target_) return;
  if (!source_->toggled && !target_->toggled) return;
  const float* s = source_->window_extents;
  const float* t = target_->window_extents;
  if (s[2] - s[0] == 0.0f || t[2] - t[0] == 0.0f) return;

  const float canvas_w = static_cast<float>(gl_canvas_width());
  const float canvas_h = static_cast<float>(gl_canvas_height());
  if (canvas_w <= 0.0f) return;
  // Turns window pixels into interface units; the 17 must agree with label_position. At 1700
  // pixels a label at 1400 starts at 14.0.
  const float k = 17.0f / canvas_w;

  gl_push_matrix();
  gl_translate(0, 0, 5);
  gl_color(ui_background);
  tav_widget::render();

  float lx = 0, ly = 0;
  label_position(s[0], s[1], t[0], t[1], label_offset_[0] + drag_offset_[0],
                 label_offset_[1] + drag_offset_[1], canvas_w, canvas_h, &lx, &ly);
  const float x1 = lx * k, y1 = ly * k;
  tav_widget::set_bbox(x1, y1, x1 + 2.0f, y1 + 1.0f);
  const float x2 = x1 + 2.0f, y2 = y1 + 1.0f;

  {
    t_gl_enable_guard smooth(GL_LINE_SMOOTH, true);
    t_gl_enable_guard stipple(GL_LINE_STIPPLE, true);
    glLineStipple(1, 0xF0F0);
    gl_color(ui_highlight);
    glBegin(GL_LINE_STRIP);
    glVertex2f(k * s[2], k * s[1]);
    glVertex2f((x1 + k * s[2]) / 2.0f, y1);
    glVertex2f(x1, y1);
    glEnd();
    glBegin(GL_LINE_STRIP);
    glVertex2f(x2, y1);
    glVertex2f((x1 + k * t[0]) / 2.0f, y1);
    glVertex2f(k * t[0], k * t[1]);
    glEnd();
  }

  gl_translate(0, 0, 0.01);
  gl_color(ui_text);
  if (engine_textrenderer != nullptr) {
    gl_push_matrix();
    gl_translate(x1 + 0.1, y1 + 0.1, 0);
    const float* e = window_extents;
    engine_textrenderer->gltext_draw_in_box(label_text(), 13, e[0], e[1], e[2], e[3], 0);
    gl_pop_matrix();
  }
  gl_color(ui_outline);
  tav_widget::draw_outline();

  gl_translate(0, 0, 0.01);
  gl_push_matrix();
  // The loop moves one scaled unit before each box, so the first starts at x2 - 0.9. With x2 = 16
  // the four span 15.1 to 15.9, each 0.2 wide.
  gl_translate(x2 - 1.1, y2 - 0.3, 0);
  gl_scale(0.2, 0.2, 1);
  for (int i = 0; i < 4; ++i) {
    gl_translate(1.0, 0, 0);
    draw_framed_unit_box();
    float* e = button_extents_[i];
    // Taken under the matrix that drew the box, so button_at tests the same pixels.
    project_point(0, 0, &e[0], &e[1]);
    project_point(1, 1, &e[2], &e[3]);
  }
  gl_pop_matrix();
  gl_translate(0, 0, -5.02);
  gl_pop_matrix();
}
