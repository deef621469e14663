#pragma once
// "Choose Internal vs. External Codec": asked once per movie file when
// neither media preference decides. "External Codec" (wxID_CANCEL, the
// default button, also Return and the close box) streams the movie with
// sound; "Internal Codec" (wxID_OK) converts it into frame-cache files.
// The caller reads the return code and the "Remember for this file" box.
#include <wx/dialog.h>

class wxButton;
class wxCheckBox;
class wxStaticText;

class tav_ffmpegdialog : public wxDialog {
public:
  tav_ffmpegdialog(wxWindow* parent, wxWindowID id, const wxString& title,
                   const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize);

  wxStaticText* heading = nullptr;
  wxButton* external_button = nullptr;
  wxButton* internal_button = nullptr;
  wxCheckBox* remember = nullptr;

  void OnLoadUncached(wxCommandEvent& event);

private:
  void set_properties();
  void do_layout();

  wxStaticText* external_text_ = nullptr;
  wxStaticText* internal_text_ = nullptr;
  wxStaticText* advice_ = nullptr;

  wxDECLARE_EVENT_TABLE();
};
