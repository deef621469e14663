#pragma once
// The kiosk-mode show selector: offers the shows of "kioskmode.xml", starts
// the chosen one by running its IO command, and lets a person who knows the
// password end kiosk mode.
#include <string>
#include <vector>

#include <wx/dialog.h>

class wxChoice;
class wxTextCtrl;

struct t_kiosk_mode_entry {
  std::string title;
  std::string command;
  std::string description;
};

// The shows of a show list, in file order; empty for a missing or
// malformed file.
std::vector<t_kiosk_mode_entry> load_kiosk_entries(const std::string& path);

enum : int { id_kiosk_choice = 6999, id_kiosk_select = 7001, id_kiosk_end = 7003 };

class tav_dialog_kioskmode : public wxDialog {
public:
  tav_dialog_kioskmode(wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                       const std::string& show_list = "kioskmode.xml");

  virtual void on_select_show(wxCommandEvent& event);
  virtual void on_end_kiosk(wxCommandEvent& event);
  virtual void on_start_show(wxCommandEvent& event);

  const std::vector<t_kiosk_mode_entry>& shows() const { return shows_; }
  wxString description_text() const;

  // True after the End button was used with the right password (or with no
  // password set).
  bool ended = false;

private:
  std::vector<t_kiosk_mode_entry> shows_;
  wxChoice* choice_ = nullptr;
  wxTextCtrl* description_ = nullptr;
  wxTextCtrl* password_ = nullptr;

  wxDECLARE_EVENT_TABLE();
};
