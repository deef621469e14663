#pragma once
// "Replace Or Create New Patch?": asked when tracks are stored into a patch
// while a patch is current. On wxID_OK choice index 0 means a new patch,
// index 1 the replacement of the patch in the number field.
#include <wx/dialog.h>

class wxButton;
class wxChoice;
class wxSpinCtrl;
class wxStaticText;

class tav_dialog_replacepatch : public wxDialog {
public:
  static constexpr int kChoiceNew = 0;
  static constexpr int kChoiceReplace = 1;

  // The style is not used, and the title is always "Replace Or Create New Patch?".
  tav_dialog_replacepatch(wxWindow* parent, wxWindowID id, const wxString& title,
                          const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                          long style = wxDEFAULT_DIALOG_STYLE);

  // Read and written by the dialog's user directly.
  wxStaticText* message = nullptr;
  wxChoice* choice = nullptr;
  wxSpinCtrl* patch_number = nullptr;
  wxButton* ok_button = nullptr;
  wxButton* cancel_button = nullptr;

  // The patch number is editable only while "Replace" is chosen.
  virtual void on_choice(wxCommandEvent& event);

private:
  void set_properties();
  void do_layout();

  wxDECLARE_EVENT_TABLE();
};
