#pragma once
// The "Expression Editor" of one route: the formula that maps the source
// widget's value x (0..1) into the target's. The operator picks a favourite,
// types a formula, or sets a linear one (base + range * x) with two
// sliders. Each text is checked on a parser of the dialog's own, so a
// rejected text never reaches the live route; with "update while typing"
// every valid text is applied to the route at once. Cancel puts the route
// back as it was when the dialog opened. Favourites and the setting live in
// the configuration section "/routeediting/".
#include <app/tav_muparser.h>
#include <wx/dialog.h>

#include <memory>
#include <string>

class tav_route;
class wxButton;
class wxCheckBox;
class wxComboBox;
class wxSlider;
class wxStaticText;
class wxTextCtrl;
class wxScrollEvent;

class tav_routedialog : public wxDialog {
public:
  static constexpr int id_help = 6999;
  static constexpr int id_expression = 7000;
  static constexpr int id_status = 7001;
  static constexpr int id_favourite = 7003;

  tav_routedialog(wxWindow* parent, wxWindowID id, const wxString& title, tav_route* route,
                  const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize);
  ~tav_routedialog() override;

  virtual void on_slider_changed(wxScrollEvent& event);
  void on_expression_changed(wxCommandEvent& event);
  void on_update_while_typing(wxCommandEvent& event);
  void on_add_favourite(wxCommandEvent& event);
  // The expression box's text checked on the scratch parser; applied to
  // the route when it parses and "update while typing" is ticked.
  void check_expression();
  // Puts back the expression the route had when the dialog opened.
  void restore_route();
  std::string text() const;

  // The base and range of a linear formula found anywhere in the text.
  static bool find_linear(const std::string& text, double* base, double* range);
  // "%.3f + %.3f*x" in the "C" locale.
  static std::string linear_text(float base, float range);

  wxStaticText* help_text = nullptr;
  wxStaticText* base_label = nullptr;
  wxStaticText* range_label = nullptr;
  wxSlider* base_slider = nullptr;
  wxSlider* range_slider = nullptr;
  wxComboBox* expression_box = nullptr;
  wxCheckBox* update_while_typing_box = nullptr;
  wxTextCtrl* status_text = nullptr;
  wxButton* ok_button = nullptr;
  wxButton* favourite_button = nullptr;
  wxButton* cancel_button = nullptr;

private:
  void set_properties();
  void do_layout();
  void start_up();

  tav_route* route;
  std::string original_expression;
  std::unique_ptr<mu::Parser> scratch;
  double scratch_x = 0, scratch_millis = 0, scratch_delta = 0;

  wxDECLARE_EVENT_TABLE();
};
