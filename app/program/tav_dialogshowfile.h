#pragma once
// The show-file dialog: one path field per member with a browse button,
// OK and Cancel. "Create Showfile" and "Edit Showfile" show it; the main
// window reads and writes the path fields directly.
#include <app/program/tav_showfile.h>

#include <wx/dialog.h>

#include <array>

class wxButton;
class wxStaticText;
class wxTextCtrl;

class tav_dialogshowfile : public wxDialog {
public:
  // The style is always the default dialog style; the title is replaced.
  tav_dialogshowfile(wxWindow* parent, wxWindowID id, const wxString& title,
                     const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = wxDEFAULT_DIALOG_STYLE);

  void on_browse_set(wxCommandEvent& event);
  void on_browse_preload(wxCommandEvent& event);
  void on_browse_playlist(wxCommandEvent& event);
  void on_browse_keystone(wxCommandEvent& event);
  void on_browse_midi(wxCommandEvent& event);
  void on_browse_dmx(wxCommandEvent& event);
  void on_browse_keyboard(wxCommandEvent& event);

  wxTextCtrl* path_field(tav_showfile_member member) const { return fields_[static_cast<int>(member)]; }
  t_showfile paths() const;
  void set_paths(const t_showfile& show);

private:
  void set_properties();
  void do_layout();
  void browse(tav_showfile_member member);

  std::array<wxStaticText*, 3> heads_{};
  std::array<wxStaticText*, tav_showfile_member_count> labels_{};
  std::array<wxTextCtrl*, tav_showfile_member_count> fields_{};
  std::array<wxButton*, tav_showfile_member_count> browse_buttons_{};
  wxButton* ok_ = nullptr;
  wxButton* cancel_ = nullptr;

  wxDECLARE_EVENT_TABLE();
};
