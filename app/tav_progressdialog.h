#pragma once
// A modeless window with a gauge and two text lines that its owner drives
// step by step during a long job on the main thread. The event loop does not
// run meanwhile, so the owner repaints it (Update) after every change.
#include <wx/dialog.h>

class wxGauge;
class wxStaticBox;
class wxStaticText;

class tav_progressdialog : public wxDialog {
public:
  // The style is not used, and the title is always "Progress".
  tav_progressdialog(wxWindow* parent, wxWindowID id, const wxString& title,
                     const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = wxDEFAULT_DIALOG_STYLE);

  // Written by the owner directly.
  wxStaticText* label_1 = nullptr;
  wxGauge* gauge = nullptr;
  wxStaticText* label_2 = nullptr;

private:
  void set_properties();
  void do_layout();

  wxStaticBox* box_ = nullptr;
};
