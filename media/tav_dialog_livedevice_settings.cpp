/*
 * Edits the capture size, frame rate and state of one live device in a modal dialog. The
 * constructor builds the controls, then applies the title and default state, then lays them out.
 * edit_live_device_settings copies a row into the controls, shows the dialog through the seam, and
 * on OK copies the controls back and writes the numbers to the configuration. The state travels
 * only through the row.
 */
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <media/tav_dialog_livedevice_settings.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

// wxID_ANY routes the event of every wxChoice in this dialog to on_state_choice, which doesn't
// check the sender; a second choice control would need its own id here.
wxBEGIN_EVENT_TABLE(tav_dialog_livedevice_settings, wxDialog)
  EVT_CHOICE(wxID_ANY, tav_dialog_livedevice_settings::on_state_choice)
wxEND_EVENT_TABLE()

tav_dialog_livedevice_settings::tav_dialog_livedevice_settings(wxWindow* parent, wxWindowID id,
                                                               const wxString& title, const wxPoint& position,
                                                               const wxSize& size, long style)
    : wxDialog(parent, id, title, position, size, style, "dialog") {
  // do_layout fits the window while this text is in place, so its width sizes the first column;
  // the real device name replaces it later without a new fit.
  device_label = new wxStaticText(this, wxID_ANY, _("This is a reallly f**king long device name"));
  const wxString states[] = {_("known"), _("unknown"), _("fail")};
  state_choice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, states);
  width_label = new wxStaticText(this, wxID_ANY, _("Capture Width"));
  width_control =
      new wxSpinCtrl(this, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 5000, 0);
  height_label = new wxStaticText(this, wxID_ANY, _("Capture Height"));
  height_control =
      new wxSpinCtrl(this, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 5000, 0);
  frame_rate_label = new wxStaticText(this, wxID_ANY, _("Capture Frames per Second"));
  frame_rate_control =
      new wxSpinCtrl(this, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 1000, 0);
  ok_button = new wxButton(this, wxID_OK, wxEmptyString);
  cancel_button = new wxButton(this, wxID_CANCEL, wxEmptyString);
  // Both calls use the controls created above, so they must come last.
  set_properties();
  do_layout();
}

void tav_dialog_livedevice_settings::set_properties() {
  SetTitle(_("Live Devices"));
  state_choice->SetSelection(0);
}

void tav_dialog_livedevice_settings::do_layout() {
  // Two columns; the rows grow with the items (five of them).
  auto* grid = new wxFlexGridSizer(2, 0, 0);
  const int label_flags = wxALL | wxALIGN_CENTER_VERTICAL;
  grid->Add(device_label, 0, label_flags, 10);
  grid->Add(state_choice, 0, wxALL, 10);
  grid->Add(width_label, 0, label_flags, 10);
  grid->Add(width_control, 0, wxALL, 10);
  grid->Add(height_label, 0, label_flags, 10);
  grid->Add(height_control, 0, wxALL, 10);
  grid->Add(frame_rate_label, 0, label_flags, 10);
  grid->Add(frame_rate_control, 0, wxALL, 10);
  grid->Add(ok_button, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
  grid->Add(cancel_button, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
  SetSizer(grid);
  grid->Fit(this);
  Layout();
  // Centring depends on the final size, so it follows Fit.
  Centre(wxBOTH);
}

void tav_dialog_livedevice_settings::on_state_choice(wxCommandEvent& event) {
  // The items hold translated texts, so both sides are translated. Setting the selection from code
  // sends no event, so this doesn't call itself, and a "fail" loaded from a row stays until the
  // operator makes a choice.
  if (state_choice->GetStringSelection() == _("fail")) state_choice->SetStringSelection(_("unknown"));
  event.Skip();
}

bool edit_live_device_settings(wxWindow* parent, t_live_device_row& row) {
  tav_dialog_livedevice_settings dialog(parent, wxID_ANY, wxEmptyString);
  dialog.device_label->SetLabel(wxString::FromUTF8(row.device));
  // A state matching no item selects index 1, "unknown".
  if (!dialog.state_choice->SetStringSelection(wxGetTranslation(wxString::FromUTF8(row.state))))
    dialog.state_choice->SetSelection(1);
  dialog.width_control->SetValue(row.width);
  dialog.height_control->SetValue(row.height);
  dialog.frame_rate_control->SetValue(row.frames_per_second);
  t_dialog_request request;
  request.kind = tav_dialog_kind::modal;
  request.title = "Live Devices";
  request.message = row.device;
  request.parent = parent;
  // Any other result leaves before the row or the configuration is touched.
  if (dialog_seam().show_modal(dialog, request) != wxID_OK) return false;
  // The choice shows translated texts; the row keeps the untranslated ones.
  static const char* const states[] = {"known", "unknown", "fail"};
  const int selection = dialog.state_choice->GetSelection();
  // The index ties this array to the constructor's item order: 2 gives "fail", while no selection
  // (-1) gives "unknown".
  row.state = selection >= 0 && selection < 3 ? states[selection] : "unknown";
  row.width = dialog.width_control->GetValue();
  row.height = dialog.height_control->GetValue();
  row.frames_per_second = dialog.frame_rate_control->GetValue();
  tav_singleton_hold<tav_config> config;
  std::string key = row.device;
  const std::string section = "/media/live/" + tav_config::sanitize_key(key);
  config->set_int(section, "size_w", row.width);
  config->set_int(section, "size_h", row.height);
  config->set_int(section, "fps", row.frames_per_second);
  return true;
}
