#pragma once
// The two small number dialogs of the widget surface, each made on the
// caller's stack, shown through the dialog seam and read after it closes.
//
// tav_dialog_intcontrol, "Integer Settings": one number (plain, or a time
// in milliseconds, standard time or time code) or a random pool such as
// "1-3,4,5,2x6-8". While the number type is shown the pool text is kept
// aside and comes back when the operator returns to the pool type.
//
// tav_dialog_enterrealvalue, "Enter values": the two coordinates X and Y of
// a curve point.
#include <wx/dialog.h>
#include <wx/string.h>

class wxButton;
class wxRadioBox;
class wxSpinCtrl;
class wxStaticBox;
class wxTextCtrl;

class tav_dialog_intcontrol : public wxDialog {
public:
  static constexpr int id_type_choice = 6999;
  static constexpr int id_format_choice = 7001;
  static constexpr int id_ok = 5100;

  // The title is always "Integer Settings".
  tav_dialog_intcontrol(wxWindow* parent, wxWindowID id, const wxString& title,
                        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize);

  void update_controls();
  virtual void on_type(wxCommandEvent& event);
  virtual void on_format(wxCommandEvent& event);

  bool is_pool = false;
  bool is_time = false;
  int display_format = 0;
  wxString pool_text;

  wxStaticBox* group = nullptr;
  wxRadioBox* type_choice = nullptr;
  wxSpinCtrl* number_spin = nullptr;
  wxTextCtrl* time_field = nullptr;
  wxTextCtrl* pool_field = nullptr;
  wxRadioBox* format_choice = nullptr;
  wxButton* ok_button = nullptr;

private:
  void set_properties();
  void do_layout();

  wxDECLARE_EVENT_TABLE();
};

class tav_dialog_enterrealvalue : public wxDialog {
public:
  static constexpr int id_ok = 5100;
  static constexpr int id_cancel = 5101;

  // The title is always "Enter values".
  tav_dialog_enterrealvalue(wxWindow* parent, wxWindowID id, const wxString& title,
                            const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize);

  virtual void on_text(wxCommandEvent& event) { event.Skip(); }

  wxStaticBox* group = nullptr;
  wxTextCtrl* x_field = nullptr;
  wxTextCtrl* y_field = nullptr;
  wxButton* ok_button = nullptr;
  wxButton* cancel_button = nullptr;

private:
  void set_properties();
  void do_layout();

  wxDECLARE_EVENT_TABLE();
};
