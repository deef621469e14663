#pragma once
// The drop-down list of the widget surface: a closed box showing the
// selected element's text with a small triangle at its right end; a release
// on the box opens rows below (or above) it, each a text button showing one
// element, with a scrollbar beside the rows when there are more elements
// than rows. Choosing a row selects that element, closes the list and tells
// the owner (link index, 0, 0, 1).
//
// The element array belongs to the caller, who must not free it while it
// is set. Every live list is in `choice2_set` so the media cache can
// re-fill all visible rows after its name lists changed.
//
// The label, the scrollbar and the rows are widgets of their own, made and
// destroyed by the list and held through tracking pointers, so the
// registry never meets a widget it must not delete.
#include <widgets/tav_button.h>
#include <widgets/tav_eventdispatcher.h>
#include <widgets/tav_rectf.h>
#include <widgets/tav_wptr.h>

#include <wx/arrstr.h>

#include <set>
#include <string>
#include <vector>

class tav_textbutton;
class tav_scrollbar;
class wxMouseEvent;

class tav_choice2 : public tav_button, public tav_eventreceiver<wxMouseEvent> {
public:
  static constexpr int choice2_type_id = 21;
  static constexpr int first_row_link = 10;

  tav_choice2();
  ~tav_choice2() override;

  void handle_event(const t_widget_mouse_event& event) override;
  void render() override;
  int type_id() override { return choice2_type_id; }
  void save_xml(TiXmlElement* parent) override;
  void load_xml(TiXmlElement* element, int load_context) override;
  // From a route, OSC or a modulator: below 1 the value is read in
  // hundredths (0.03 selects the third element), else as the element's
  // number counted from 1.
  void set_value(float v) override;
  void set_right(float x2) override;
  void command(t_widget_command c) override;
  // The mouse wheel over an open list: two rows per notch.
  void receive(wxMouseEvent& event) override;

  void set_elements(const wxArrayString* list);
  void build_rows(int n);
  int get_selection() const { return selection; }
  std::string get_selected_text() const;
  void select(int n);
  void select_text(const std::string& text);
  void fill_rows();
  void update_label();
  int element_count() const { return elements ? static_cast<int>(elements->GetCount()) : 0; }

  std::vector<tav_wptr<tav_textbutton>> rows;
  tav_wptr<tav_textbutton> label;
  bool open = false;
  bool opens_upward = false;
  t_rectf list_rect;
  bool show_scrollbar = false;
  int remembered_top = 0;
  tav_wptr<tav_scrollbar> scrollbar;
  int row_count = 0;
  float top = 0.0f;
  std::string hovered_text;
  int selection = 0;
  bool row_chosen = false;
  const wxArrayString* elements = nullptr;

private:
  std::string element_text(int index) const;
  void destroy_rows();
  void draw_marker();
  void draw_open_rows();
};

extern std::set<tav_choice2*> choice2_set;
// Re-fills the rows of every live list.
void refresh_all_choice2();
