// The widget side of the spline curve: construction of its type controls,
// drawing, mouse editing, commands and the context menu.
#include <app/tav_dialog_seam.h>
#include <app/tav_glstate.h>
#include <app/tav_numberdialogs.h>
#include <app/tav_sysutils_gui.h>
#include <platform/tav_c_locale.h>
#include <widgets/tav_button.h>
#include <widgets/tav_dropdown.h>
#include <widgets/tav_skin.h>
#include <widgets/tav_splinecontrol.h>
#include <widgets/tav_widgetregistry.h>
#include <wx/app.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>

// These ids arrive here because show_context_menu pushes this object onto the main window's
// handler chain while its popup is open.
wxBEGIN_EVENT_TABLE(tav_splinecontrol, wxEvtHandler)
  EVT_MENU(tav_splinecontrol::id_remove_selected, tav_splinecontrol::on_remove_selected_pivots)
  EVT_MENU(tav_splinecontrol::id_set_pivot_values, tav_splinecontrol::on_set_pivot_values)
  EVT_MENU(tav_splinecontrol::id_set_catmull, tav_splinecontrol::on_set_catmull)
  EVT_MENU(tav_splinecontrol::id_set_linear, tav_splinecontrol::on_set_linear)
  EVT_MENU(tav_splinecontrol::id_set_flat, tav_splinecontrol::on_set_flat)
wxEND_EVENT_TABLE()

namespace {
const std::vector<std::pair<double, double>> default_points = {
    {0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}};

const float control_colour[4] = {0.35f, 0.35f, 0.35f, 1.0f};

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Lifts towards the viewer, undone also when drawing throws.
struct t_lift {
  void by(double dz) {
    gl_translate(0, 0, dz);
    // Repeated calls add up, so two lifts of 0.01 are undone by a single translation of -0.02.
    total += dz;
  }
  ~t_lift() { gl_translate(0, 0, -total); }
  double total = 0.0;
};

struct t_matrix_scope {
  t_matrix_scope() { gl_push_matrix(); }
  ~t_matrix_scope() { gl_pop_matrix(); }
};

wxWindow* main_window() { return wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr; }

}  // namespace

tav_splinecontrol::tav_splinecontrol() {
  build_controls(true);
  set_points(default_points, loop_keep);
  curve_type = curve_catmull;
  set_dirty();
}

tav_splinecontrol::tav_splinecontrol(const std::vector<std::pair<double, double>>& points) {
  build_controls(false);
  set_points(points, loop_keep);
}

// Creates the four controls in both cases, so that drawing and destruction can count on them.
// Links, captions and rows are set up only when linked_controls is true; otherwise the controls
// are left without a link to the curve.
void tav_splinecontrol::build_controls(bool linked_controls) {
  tav_wptr<tav_widget> self(static_cast<tav_widget*>(this));  // "No strong pointer yet"
  type_choice = tav_wptr<tav_choice2>(new tav_choice2);
  catmull_button = tav_wptr<tav_button>(new tav_button);
  linear_button = tav_wptr<tav_button>(new tav_button);
  flat_button = tav_wptr<tav_button>(new tav_button);
  controls_x = 0.1f;
  controls_y = height() - 0.1f;
  if (!linked_controls) return;
  type_choice->set_right(5.0f);
  type_choice->set_link(self, link_type_choice);
  // The order of these names matters: command() hands the selection of type_choice straight to
  // set_curve_type, so the rows must follow the numbering of the curve types.
  curve_type_names.Add(_("Catmull"));
  curve_type_names.Add(_("Linear"));
  curve_type_names.Add(_("Flat"));
  type_choice->set_elements(&curve_type_names);
  type_choice->build_rows(3);
  catmull_button->set_link(self, link_catmull_button);
  linear_button->set_link(self, link_linear_button);
  flat_button->set_link(self, link_flat_button);
}

tav_splinecontrol::~tav_splinecontrol() {
  remove_all_pivots();
  samples.clear();
  memo.clear();
  // Gone already when the registry destroyed them first (shutdown).
  delete flat_button.get_or_null();
  delete linear_button.get_or_null();
  delete catmull_button.get_or_null();
  delete type_choice.get_or_null();
}

// ---------------------------------------------------------------------------
// Drawing

void tav_splinecontrol::render_curve(bool draw_pivots) {
  // With fewer than two pivots nothing is drawn, not even the base widget, and checked(0) and the
  // last index below are never reached.
  if (pivots.size() < 2) return;
  t_matrix_scope outer;
  t_lift lift;
  lift.by(0.01);
  tav_widget::render();
  t_scissor_guard scissor_state;
  // Inside a parent that already clips, the curve may only narrow the clip region; without one it
  // sets its own extents. The guard above brings back the previous state.
  if (gl_scissor_enabled())
    scissor_intersect();
  else
    scissor_to_extents();
  const float w_px = window_extents[2] - window_extents[0];
  const float h_px = window_extents[3] - window_extents[1];
  {
    t_matrix_scope scaled;
    // Pivots and samples live in a 0..1 square, which this scale stretches over the widget. The
    // inner matrix scope ends before the type controls are drawn, since those use widget units.
    gl_scale(width(), height(), 1.0);
    tav_pivot* first = checked(0);
    tav_pivot* last = checked(pivots.size() - 1);
    // The end pivots are pulled back into 0..1 before resampling, so an end at 1.2 is sampled as
    // 1. Inner pivots are left as they are.
    first->x = clamp01(first->x);
    last->x = clamp01(last->x);
    // Edits just mark the curve dirty; the samples are rebuilt here, at the next drawing, however
    // many edits came before it.
    if (dirty) resample();
    t_lift curve_lift;
    curve_lift.by(0.01);
    const bool smooth = gl_set_enabled(GL_LINE_SMOOTH, true);
    glEnableClientState(GL_COLOR_ARRAY);
    // Each sample is five floats, x, y and then red, green and blue, hence the stride, the colour
    // offset of 2 and the division by 5 below. The vertex array must already be enabled at this
    // point, as only the colour array is switched here.
    glVertexPointer(2, GL_FLOAT, 5 * sizeof(float), samples.data());
    glColorPointer(3, GL_FLOAT, 5 * sizeof(float), samples.data() + 2);
    glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(samples.size() / 5));
    glDisableClientState(GL_COLOR_ARRAY);
    gl_set_enabled(GL_LINE_SMOOTH, smooth);
    float current[4];
    gl_get_color(current);
    glColor4fv(current);  // the colour array left the driver's colour behind
    curve_lift.by(0.01);
    if (draw_pivots) draw_pivot_handles(w_px, h_px);
  }
  lift.by(0.01);
  if (draw_pivots && show_controls) draw_type_controls();
}

void tav_splinecontrol::draw_pivot_handles(float w_px, float h_px) {
  for (size_t i = 0; i < pivots.size(); ++i) {
    tav_pivot* p = checked(i);
    const float px = w_px * p->x, py = h_px * p->y;
    // A handle is 5 pixels wide and centred on its pivot unless that would cross an edge. With
    // w_px 200, a pivot at x = 1 gives 200 - 2.5 + 5 = 202.5, so the offset becomes -5 and the
    // handle covers 195 to 200. Below 2.5 pixels the offset is 0 and the handle starts at the
    // pivot.
    float ox = px >= 2.5f ? -2.5f : 0.0f;
    if (px + ox + 5.0f > w_px) ox = -5.0f;
    float oy = py >= 2.5f ? -2.5f : 0.0f;
    if (py + oy + 5.0f > h_px) oy = -5.0f;
    t_matrix_scope handle;
    gl_translate_pixels(ox, oy);
    p->draw_handle(5, 5, false);
  }
}

void tav_splinecontrol::draw_type_controls() {
  t_matrix_scope controls;
  tav_skin* skin = tav_skin::current();
  if (icon_controls) {
    // controls_y marks the top edge of the controls, so their height is taken off to reach the
    // lower edge from which they are drawn.
    gl_translate(controls_x, controls_y - catmull_button->height(), 0);
    const std::pair<tav_button*, tav_skin::t_region> icons[] = {
        {catmull_button.get(), tav_skin::curve_catmull_icon},
        {linear_button.get(), tav_skin::curve_linear_icon},
        {flat_button.get(), tav_skin::curve_flat_icon}};
    for (const auto& icon : icons) {
      gl_color(control_colour);
      icon.first->render();
      if (skin != nullptr) {
        t_matrix_scope sprite;
        gl_translate(icon.first->bbox.x1, icon.first->bbox.y1, 0);
        gl_scale(icon.first->width(), icon.first->height(), 1);
        skin->draw_skin_sprite(icon.second);
      }
      // This step lies outside the sprite's matrix scope, so it accumulates and sets the buttons
      // side by side.
      gl_translate(icon.first->width(), 0, 0);
    }
    return;
  }
  gl_translate(controls_x, controls_y - type_choice->height(), 0);
  gl_color(control_colour);
  type_choice->render();
}

// ---------------------------------------------------------------------------
// Mouse and commands

bool tav_splinecontrol::insert_pivot_at(float gx, float gy) {
  if (pivots.size() < 2) return false;
  for (size_t i = 1; i < pivots.size(); ++i) {
    const tav_pivot* previous = checked(i - 1);
    const tav_pivot* next = checked(i);
    // Both directions are tested because x need not rise along the list: a moved pivot keeps its
    // index. The first matching segment wins and its bounds are inclusive. With the default
    // points, 0.3 is inserted at index 2, while 0.25 already matches the first segment and goes in
    // at index 1, before the existing pivot.
    const bool between = (previous->x <= gx && gx <= next->x) || (next->x <= gx && gx <= previous->x);
    if (!between) continue;
    tav_pivot* p = make_pivot();
    p->x = gx;
    p->y = gy;
    pivots.insert(pivots.begin() + static_cast<long>(i), tav_wptr<tav_pivot>(p));
    set_dirty();
    return true;
  }
  return false;
}

void tav_splinecontrol::handle_event(const t_widget_mouse_event& event) {
  // The base class and the linked widget see the event first, so the target of a double click is
  // told before the new pivot exists.
  tav_widget::handle_event(event);
  forward_event_to_link(event);
  if (event.kind == widget_event_double_click) {
    const float w = event.x2 - event.x1, h = event.y2 - event.y1;
    // An event rectangle without area would divide by zero below. Otherwise the pointer is mapped
    // into it: x = 150 between 100 and 300 becomes 0.25.
    if (w == 0.0f || h == 0.0f) return;
    insert_pivot_at(clamp01((event.x - event.x1) / w), clamp01((event.y - event.y1) / h));
  } else if (event.kind == widget_event_right_release) {
    show_context_menu();
  }
}

void tav_splinecontrol::command(t_widget_command c) {
  const int number = static_cast<int>(c.command);
  int kind = static_cast<int>(c.kind);
  if (number == 0) {
    // A drag reported under number 0 counts as an edit of the curve. Its kind is rewritten to 1,
    // and that is also what the linked widget receives.
    if (kind == widget_event_drag) {
      set_dirty();
      kind = 1;
    } else if (kind == widget_event_right_release) {
      show_context_menu();
    }
  }
  if (kind == 1) {
    if (number == link_type_choice) set_curve_type(type_choice->get_selection());
    if (number == link_catmull_button) set_curve_type(curve_catmull);
    if (number == link_linear_button) set_curve_type(curve_linear);
    if (number == link_flat_button) set_curve_type(curve_flat);
  }
  if (tav_widget* target = linked.get_or_null()) {
    // Every command is passed on, recognised or not, after the curve has acted on it. The number
    // is replaced by this widget's own link_index, so the target sees the curve as the sender; the
    // value stays unchanged.
    t_widget_command forwarded = c;
    forwarded.command = static_cast<float>(link_index);
    forwarded.kind = static_cast<float>(kind);
    target->command(forwarded);
  }
}

// ---------------------------------------------------------------------------
// The context menu and its actions

void tav_splinecontrol::show_context_menu() {
  wxMenu menu;
  menu.Append(id_remove_selected, _("Remove selected pivots"), _("Use this to remove selected pivots"));
  menu.Append(id_set_pivot_values, _("Set pivot values"), _("Use this to set pivot values"));
  // Allocated on the heap because the parent menu takes ownership of a submenu and deletes it with
  // itself.
  auto* types = new wxMenu;
  types->Append(id_set_catmull, _("Set catmull"), _("Use this for the curve type catmull"));
  types->Append(id_set_linear, _("Set linear"), _("Use this for the curve type linear"));
  types->Append(id_set_flat, _("Set flat"), _("Use this for the curve type flat"));
  menu.AppendSubMenu(types, _("Curve type"), _("Select different curve types"));
  tav_widgetregistry::set_pressed(tav_wptr<tav_widget>());
  wxWindow* window = main_window();
  if (window == nullptr) return;
  int mx = 0, my = 0;
  get_mouse_position(&mx, &my);
  // The handler must stay pushed until PopupMenu returns, because the chosen command is delivered
  // during that call. Popping with false keeps wxWidgets from deleting this object, which it does
  // not own.
  window->PushEventHandler(this);
  window->PopupMenu(&menu, window->ScreenToClient(wxPoint(mx, my)));
  window->PopEventHandler(false);
}

std::vector<tav_pivot*> tav_splinecontrol::selected_pivots() const {
  std::vector<tav_pivot*> list;
  for (size_t i = 0; i < pivots.size(); ++i) {
    tav_pivot* p = checked(i);
    if (tav_pivot::in_drag_group(p)) list.push_back(p);
  }
  return list;
}

void tav_splinecontrol::on_set_pivot_values(wxCommandEvent&) {
  const std::vector<tav_pivot*> chosen = selected_pivots();
  if (chosen.empty()) return;
  double sum_x = 0, sum_y = 0;
  for (const tav_pivot* p : chosen) {
    sum_x += p->x;
    sum_y += p->y;
  }
  // The selection moves as a group by the difference between the entered value and its mean.
  // Pivots at 0.2 and 0.4 have the mean 0.3; entering 0.5 moves them to 0.4 and 0.6. Entering 1.0
  // gives 0.9 and 1.1, and the latter is clamped to 1, which narrows the spacing.
  const double mean_x = sum_x / static_cast<double>(chosen.size());
  const double mean_y = sum_y / static_cast<double>(chosen.size());
  tav_dialog_enterrealvalue dialog(main_window(), wxID_ANY, _("Enter new value pair"));
  dialog.x_field->ChangeValue(tav_c_locale::format("%f", mean_x));
  dialog.y_field->ChangeValue(tav_c_locale::format("%f", mean_y));
  t_dialog_request request;
  request.kind = tav_dialog_kind::modal;
  request.title = "Enter values";
  if (dialog_seam().show_modal(dialog, request) != tav_dialog_enterrealvalue::id_ok) return;
  auto read = [](wxTextCtrl* field, double fallback) {
    const std::string text(field->GetValue().utf8_str());
    const char* end = nullptr;
    const double v = tav_c_locale::to_double(text.c_str(), &end);
    // Empty, unreadable or non-finite text falls back to the mean, which makes the shift on that
    // axis zero.
    return end != nullptr && end != text.c_str() && std::isfinite(v) ? v : fallback;
  };
  const double new_x = read(dialog.x_field, mean_x);
  const double new_y = read(dialog.y_field, mean_y);
  for (tav_pivot* p : chosen) {
    p->x = clamp01(static_cast<float>(p->x - mean_x + new_x));
    p->y = clamp01(static_cast<float>(p->y - mean_y + new_y));
  }
  set_dirty();
}

void tav_splinecontrol::on_remove_selected_pivots(wxCommandEvent&) {
  if (pivots.size() < 2) return;
  std::vector<tav_wptr<tav_pivot>> kept;
  const size_t last = pivots.size() - 1;
  for (size_t i = 0; i < pivots.size(); ++i) {
    tav_pivot* p = checked(i);
    // The two end pivots are kept even when selected, since drawing and inserting both need at
    // least two.
    if (i == 0 || i == last || !tav_pivot::in_drag_group(p)) {
      kept.push_back(pivots[i]);
      continue;
    }
    // The drag group holds plain pointers, so the pivot has to leave it before it is handed over
    // for deletion.
    tav_pivot::drag_group.erase(p);
    tav_wptr<tav_widget> doomed(static_cast<tav_widget*>(p));
    tav_widgetregistry::remove_top_level(doomed);
    tav_widgetregistry::queue_deletion(doomed);
  }
  // The list is replaced after the loop, so the indices and the value of last stay valid while
  // pivots are being sorted out.
  pivots.swap(kept);
  set_dirty();
}
