/*
 * A drop-down choice over a string list that it does not own. The state turns on top, the possibly
 * fractional element index shown in the first row, and selection, the chosen element; fill_rows
 * and update_label turn them into texts. Rows are text buttons linked back to this widget, so a
 * click on one arrives in command with its row number. While the list is open, drawing takes top
 * from the scrollbar, so the wheel only has to move the scrollbar.
 */
#include <widgets/tav_dropdown.h>

#include <app/tav_glstate.h>
#include <platform/tav_c_locale.h>
#include <platform/tav_saturate.h>
#include <widgets/tav_scrollbar.h>
#include <widgets/tav_textbutton.h>

#include <tinyxml.h>
#include <wx/event.h>

#include <algorithm>
#include <cmath>

// Holds the living lists: the constructor enters each one and the destructor removes it, so
// refresh_all_choice2 meets no dead pointer.
std::set<tav_choice2*> choice2_set;

void refresh_all_choice2() {
  // Renews the row texts only; the label keeps its text until update_label runs.
  for (tav_choice2* list : choice2_set) list->fill_rows();
}

namespace {

// Lifts towards the viewer, undone also when drawing throws.
struct t_lift {
  explicit t_lift(double dz) : dz_(dz) { gl_translate(0, 0, dz_); }
  ~t_lift() { gl_translate(0, 0, -dz_); }
  double dz_;
};

constexpr double row_lift = 5.0;

void set_scaled_face(float factor) {
  float c[4];
  ui_copy_color(ui_face, c);
  for (float& component : c) component *= factor;
  gl_color(c);
}

}  // namespace

tav_choice2::tav_choice2() {
  set_bbox(0.0f, 0.0f, 8.0f, 1.0f);
  label = tav_wptr<tav_textbutton>(new tav_textbutton);
  label->set_bbox(0.0f, 0.0f, 7.0f, 1.0f);
  scrollbar = tav_wptr<tav_scrollbar>(new tav_scrollbar);
  choice2_set.insert(this);
  // The scrollbar has to exist by now, because build_rows places its box even for zero rows.
  build_rows(0);
  tav_wptr<tav_widget> self(static_cast<tav_widget*>(this));
  scrollbar->set_link(self, 0);
  label->set_link(self, first_row_link);
  tav_eventdispatcher::subscribe(this, tav_eventdispatcher::mouse_event);
}

tav_choice2::~tav_choice2() {
  destroy_rows();
  choice2_set.erase(this);
  tav_eventdispatcher::unsubscribe(this, tav_eventdispatcher::mouse_event);
  // Gone already when the registry destroyed them first (shutdown).
  delete scrollbar.get_or_null();
  delete label.get_or_null();
}

std::string tav_choice2::element_text(int index) const {
  // Rows past the end get an empty text this way, which draw_open_rows skips and command ignores.
  if (!elements || index < 0 || index >= element_count()) return std::string();
  return std::string((*elements)[static_cast<size_t>(index)].utf8_str());
}

std::string tav_choice2::get_selected_text() const { return label->get_text(); }

void tav_choice2::fill_rows() {
  for (size_t i = 0; i < rows.size(); ++i) {
    // The fraction is cut off: with top at 2.6, row 1 shows element 3.
    const int index = static_cast<int>(std::max(0.0f, top + static_cast<float>(i)));
    rows[i]->set_text(element_text(index));
  }
}

void tav_choice2::update_label() {
  if (elements && selection < element_count()) label->set_text(element_text(selection));
}

void tav_choice2::set_elements(const wxArrayString* list) {
  // Only the pointer is kept, so the array must outlive its use here. Changes to its strings show
  // after the next fill_rows.
  elements = list;
  if (!list) {
    build_rows(0);
    return;
  }
  if (top != 0.0f && !list->IsEmpty()) {
    selection = 0;
    top = 0.0f;
  }
  update_label();
  fill_rows();
  scrollbar->set_value(1.0f);
  scrollbar->set_content_size(static_cast<int>(rows.size()), element_count());
}

void tav_choice2::destroy_rows() {
  while (!rows.empty()) {
    delete rows.back().get_or_null();
    rows.pop_back();
  }
}

void tav_choice2::build_rows(int n) {
  if (!elements) {
    open = opens_upward = show_scrollbar = false;
    selection = 0;
    top = 0.0f;
  }
  destroy_rows();
  row_count = n;
  // Five rows for 12 elements need a scrollbar, 12 rows do not. This is settled before the loop
  // because it decides the width of the rows.
  if (elements) show_scrollbar = n != 0 && n < element_count();
  tav_wptr<tav_widget> self(static_cast<tav_widget*>(this));
  for (int i = 0; i < n; ++i) {
    rows.push_back(tav_wptr<tav_textbutton>(new tav_textbutton));
    tav_textbutton* row = rows.back().get();
    row->set_link(self, first_row_link + i);
    row->set_right(bbox.x2 - (show_scrollbar ? 1.0f : 0.0f));
  }
  if (show_scrollbar && elements) scrollbar->set_content_size(n, element_count());
  if (elements) fill_rows();
  const float r = static_cast<float>(n);
  // The scrollbar spans the rows: with a box from y 0 to 1 and five rows it runs from -5 to 0, or
  // from 1 to 6 when opening upward.
  scrollbar->bbox = opens_upward ? t_rectf{bbox.x2 - 0.9f, bbox.y1 + 1.0f, bbox.x2, bbox.y1 + 1.0f + r}
                                 : t_rectf{bbox.x2 - 0.9f, bbox.y1 - r, bbox.x2, bbox.y1};
}

void tav_choice2::select(int n) {
  if (!elements || static_cast<float>(n) == top || n < 0 || n >= element_count()) return;
  selection = n;
  top = static_cast<float>(n);
  fill_rows();
  update_label();
}

void tav_choice2::select_text(const std::string& wanted) {
  // Among equal texts the first wins; without a match nothing changes.
  for (int i = 0; i < element_count(); ++i) {
    if (element_text(i) == wanted) {
      select(i);
      return;
    }
  }
}

void tav_choice2::set_value(float v) {
  if (!elements) return;
  // Single precision on purpose: 0.29 gives 29, as the control maps expect.
  float number = v < 1.0f ? v * 100.0f : v;
  // Values from OSC or routes can be far outside any index, or NaN; bound
  // them before converting so the ends are selected.
  if (std::isnan(number)) number = 0.0f;
  number = std::clamp(number, 0.0f, static_cast<float>(element_count()));
  const int n = static_cast<int>(number);
  // Numbers count from 1: 29 selects index 28, while 0 and 1 both select index 0. The inner max
  // keeps the upper bound from dropping below zero for an empty list.
  const int index = std::clamp(n - 1, 0, std::max(0, element_count() - 1));
  if (static_cast<float>(index) != top) {
    selection = index;
    top = static_cast<float>(index);
    fill_rows();
    update_label();
  }
  tav_widget::set_value(v);
  // Sent even when the index stayed the same.
  send_to_link(0.0f, 1.0f);
}

void tav_choice2::set_right(float x2) {
  tav_widget::set_right(x2);
  label->set_right(x2 - 1.0f);
  // Row widths and the scrollbar's box derive from bbox.x2, so the same number of rows is built
  // anew.
  build_rows(row_count);
}

void tav_choice2::handle_event(const t_widget_mouse_event& event) {
  tav_widget::handle_event(event);
  if (event.kind == widget_event_release) {
    list_rect = t_rectf{};
    if (!enabled) return;
    if (!open) {
      row_chosen = false;
      // Drawing the open list moves top along with the scrollbar; this copy restores the position
      // if the list is closed without a choice.
      remembered_top = static_cast<int>(top);
      open = true;
    } else {
      if (!row_chosen) {
        top = static_cast<float>(remembered_top);
        fill_rows();
      }
      open = false;
    }
  } else if (event.kind == widget_event_pressed_elsewhere) {
    // The rows lie outside this widget's own box, so a press on them can count as elsewhere;
    // list_rect keeps such a press from closing the list before the row's release arrives.
    if (open && !list_rect.contains(static_cast<float>(event.x), static_cast<float>(event.y))) open = false;
  }
}

void tav_choice2::command(t_widget_command c) {
  if (rows.empty()) return;
  const int i = static_cast<int>(c.command) - first_row_link;
  if (i < 0 || i >= static_cast<int>(rows.size())) return;
  const std::string row_text = rows[static_cast<size_t>(i)]->get_text();
  if (row_text.empty()) return;
  const int kind = static_cast<int>(c.kind);
  switch (kind) {
    case widget_event_release:
      // Sum and truncation match fill_rows, so the element chosen is the one shown: top 4.6 and
      // row 2 give 6.6, element 6.
      top += static_cast<float>(i);
      selection = top < 0.0f ? 0 : static_cast<int>(top);
      update_label();
      fill_rows();
      row_chosen = true;
      open = false;
      break;
    case widget_event_leave: hovered_text.clear(); break;
    case widget_event_move: hovered_text = row_text; break;
    default: break;
  }
  // The link hears of hovering as well as of choosing, and tells them apart by the kind.
  send_to_link(0.0f, static_cast<float>(kind));
}

void tav_choice2::receive(wxMouseEvent& event) {
  const int rotation = event.GetWheelRotation();
  if (rotation == 0 || !open || !elements || element_count() == 0 || hovered_text.size() < 2) return;
  // One wheel event moves two elements: with 40 elements the step is 0.05, and 0.05 * 40 = 2.
  // Turning up raises the value, towards the start of the list.
  const float step = 2.0f / static_cast<float>(element_count());
  tav_scrollbar* bar = scrollbar.get();
  bar->tav_widget::set_value(bar->get_value() + (rotation > 0 ? step : -step));
}

void tav_choice2::draw_marker() {
  const float h = height();
  const GLfloat corners[6] = {0.3f * h, 0.3f * h, -0.3f * h, 0.0f, 0.3f * h, -0.3f * h};
  gl_push_matrix();
  gl_translate(width() - 0.5f * h, 0.5f * h, 0);
  // The closed marker points left; the quarter turn makes it point down.
  if (open) gl_rotate(90, 0, 0, 1);
  gl_color(ui_symbol);
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 3; ++i) glVertex2f(corners[2 * i], corners[2 * i + 1]);
  glEnd();
  gl_pop_matrix();
}

void tav_choice2::draw_open_rows() {
  if (elements) {
    const int count = element_count();
    // Value 1 is the start: with 40 elements, 0.5 gives top 20. The limit below keeps the last
    // page full, at most 30 for ten rows, and is skipped when rows outnumber elements, as it would
    // turn negative.
    top = (1.0f - scrollbar->get_value()) * static_cast<float>(count);
    if (count >= row_count) top = std::min(top, static_cast<float>(count - row_count));
    fill_rows();
  }
  t_lift above_all(row_lift);
  // Starts from the widget's own extents and grows by each drawn row, giving handle_event the area
  // of the whole open list.
  list_rect = t_rectf{window_extents[0], window_extents[1], window_extents[2], window_extents[3]};
  const float step = opens_upward ? 1.0f : -1.0f;
  for (size_t k = 0; k < rows.size(); ++k) {
    const int i = static_cast<int>(k) + 1;
    tav_textbutton* row = rows[k].get();
    set_scaled_face(i % 2 == 1 ? 0.95f : 1.0f);
    if (row->get_text().empty()) continue;
    gl_push_matrix();
    gl_translate(0, step * static_cast<float>(i), 0);
    row->render();
    gl_pop_matrix();
    list_rect.unite(t_rectf{row->window_extents[0], row->window_extents[1], row->window_extents[2],
                            row->window_extents[3]});
  }
  if (show_scrollbar) {
    gl_color(ui_face);
    scrollbar->render();
  }
}

void tav_choice2::render() {
  // The lifts add up, so marker and label each lie above the layer before; they are undone in
  // reverse order on return.
  t_lift box_lift(0.01);
  gl_color(ui_face);
  tav_button::render();
  gl_color(ui_face);
  tav_button::draw_outline();
  t_lift marker_lift(0.01);
  draw_marker();
  t_lift label_lift(0.01);
  gl_color(ui_face);
  label->enabled = enabled;
  label->render_framed();
  if (open && enabled && row_count != 1) draw_open_rows();
}

void tav_choice2::save_xml(TiXmlElement* parent) {
  TiXmlElement element("Choice2");
  // Written as a plain index without an "elements" attribute, which is how load_xml recognises
  // this form.
  element.SetAttribute("value", selection);
  tav_widget::save_xml(&element);
  // InsertEndChild stores a copy, so the element must be complete before this call.
  parent->InsertEndChild(element);
}

void tav_choice2::load_xml(TiXmlElement* element, int load_context) {
  if (!element) return;
  int stored_elements = 0;
  tav_c_locale::read_int(element->Attribute("elements"), &stored_elements);
  int index = 0;
  // With an element count stored, the value is a fraction of it: 40 elements and 0.25 give index
  // 10.
  if (stored_elements > 0) {
    const char* normalised = element->Attribute("value");
    const double product = stored_elements * (normalised ? tav_c_locale::to_double(normalised) : 0.0);
    // A damaged file may hold any number: only a product inside the int
    // range is converted; anything else selects nothing.
    index = product >= 0.0 && tav_fits_integer<int>(product) ? static_cast<int>(product) : -1;
  } else {
    tav_c_locale::read_int(element->Attribute("value"), &index);
  }
  // The index is checked against the current list, so the elements must be set before loading or
  // the stored choice is dropped.
  if (elements && static_cast<float>(index) != top && index >= 0 && index < element_count()) {
    selection = index;
    top = static_cast<float>(index);
    fill_rows();
    update_label();
  }
  if (TiXmlElement* inner = element->FirstChildElement("InnerWidget"))
    tav_widget::load_xml(inner, load_context);
}
