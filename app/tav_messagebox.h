#pragma once
// The program's own notice and yes/no question box, used by every subsystem
// in place of the system message box. One screen position, remembered in
// "/dialog_message/" "posx" / "posy", serves every box.
//
// Of the style bits only three count: exactly wxOK shows one "OK" button
// (which ends the box with wxID_YES); wxNO_DEFAULT makes No the default;
// wxCANCEL shows Cancel as the default. Anything else shows Yes and No.
#include <wx/dialog.h>
#include <wx/string.h>

class wxButton;
class wxStaticText;

class tav_messagebox : public wxDialog {
public:
  static constexpr int kYesId = 6999;
  static constexpr int kNoId = 7001;

  tav_messagebox(wxWindow* parent, const wxString& message, const wxString& caption, int style,
                 const wxPoint& position = wxDefaultPosition);
  // Stores the box's screen position for the next box.
  ~tav_messagebox() override;

  // Runs the box modally through the dialog seam; wxID_YES (also for OK),
  // wxID_NO or wxID_CANCEL.
  int run_modal();

  wxButton* yes_button() const { return yes_; }
  wxButton* no_button() const { return no_; }
  wxButton* cancel_button() const { return cancel_; }
  // The button that was given the keyboard focus.
  wxButton* focus_button() const { return focus_; }
  const wxString& message_text() const { return message_; }
  int style() const { return style_; }

  virtual void on_yes(wxCommandEvent& event);
  virtual void on_no(wxCommandEvent& event);

private:
  void set_properties();
  void do_layout();
  void apply_style();
  void make_default(wxButton* button);
  void end_with(int result);

  wxStaticText* label_ = nullptr;
  wxButton* yes_ = nullptr;
  wxButton* no_ = nullptr;
  wxButton* cancel_ = nullptr;
  wxButton* focus_ = nullptr;
  wxString message_;
  int style_ = 0;

  wxDECLARE_EVENT_TABLE();
};

// Builds a box and runs it: the usual way to ask.
int tav_message_box(const wxString& message, const wxString& caption, int style, wxWindow* parent = nullptr);
