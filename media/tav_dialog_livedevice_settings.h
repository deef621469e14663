#pragma once
// The modal dialog in which the operator sets the capture size and frame
// rate of one live capture device and marks whether it is known to work.
// The media preference dialog fills it from its live-device list, shows it
// and stores the values; the dialog itself reads and writes no settings.
#include <wx/dialog.h>

#include <string>

class wxChoice;
class wxSpinCtrl;
class wxStaticText;
class wxButton;

class tav_dialog_livedevice_settings : public wxDialog {
public:
  tav_dialog_livedevice_settings(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& position = wxDefaultPosition,
                                 const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);

  // "fail" is a state only the program sets (after a device failed to
  // open): the operator's choice of it falls back to "unknown".
  void on_state_choice(wxCommandEvent& event);

  wxStaticText* device_label;
  wxChoice* state_choice;
  wxStaticText* width_label;
  wxSpinCtrl* width_control;
  wxStaticText* height_label;
  wxSpinCtrl* height_control;
  wxStaticText* frame_rate_label;
  wxSpinCtrl* frame_rate_control;
  wxButton* ok_button;
  wxButton* cancel_button;

private:
  void set_properties();
  void do_layout();
  wxDECLARE_EVENT_TABLE();
};

// One row of the media preference dialog's live-device list.
struct t_live_device_row {
  std::string device;
  std::string state = "unknown";  // "known", "unknown" or "fail"
  int width = 0;
  int height = 0;
  int frames_per_second = 0;
};

// Shows the dialog for the row through the dialog seam; on OK copies the
// state and values back into the row, stores the three values under
// "/media/live/" + the key-safe device name ("size_w", "size_h", "fps") and
// returns true.
bool edit_live_device_settings(wxWindow* parent, t_live_device_row& row);
