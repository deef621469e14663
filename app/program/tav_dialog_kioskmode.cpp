/*
 * Reads the show list from XML and presents it in a modal dialog with two ways out: starting a
 * show or ending kiosk mode. The constructor fills the choice control in the order of shows_, so a
 * selection index is also an index into shows_. Both exits return wxID_OK, so the caller tells
 * them apart by the ended member.
 */
#include <app/program/tav_dialog_kioskmode.h>

#include <app/program/tav_app.h>
#include <app/program/tav_engine.h>
#include <app/program/tav_password_protector.h>

#include <tinyxml.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

std::vector<t_kiosk_mode_entry> load_kiosk_entries(const std::string& path) {
  std::vector<t_kiosk_mode_entry> entries;
  TiXmlDocument document;
  if (!document.LoadFile(path.c_str())) return entries;
  const TiXmlElement* list = document.FirstChildElement();
  if (list == nullptr) return entries;
  // A missing attribute becomes an empty string, since building a std::string from a null pointer
  // is undefined.
  auto attribute = [](const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return std::string(value ? value : "");
  };
  // Every child element of the root counts as a show, whatever its tag name.
  for (const TiXmlElement* show = list->FirstChildElement(); show; show = show->NextSiblingElement()) {
    entries.push_back({attribute(show, "EntryTitle"), attribute(show, "EntryCommand"),
                       attribute(show, "EntryDescription")});
  }
  return entries;
}

wxBEGIN_EVENT_TABLE(tav_dialog_kioskmode, wxDialog)
  EVT_CHOICE(id_kiosk_choice, tav_dialog_kioskmode::on_select_show)
  EVT_BUTTON(id_kiosk_select, tav_dialog_kioskmode::on_start_show)
  EVT_BUTTON(id_kiosk_end, tav_dialog_kioskmode::on_end_kiosk)
wxEND_EVENT_TABLE()

tav_dialog_kioskmode::tav_dialog_kioskmode(wxWindow* parent, wxWindowID id, const wxString& title,
                                           const wxPoint& position, const wxSize& size,
                                           const std::string& show_list)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE, "dialog") {
  auto* leave_box = new wxStaticBox(this, wxID_ANY, _("Leave Kiosk Mode"));
  auto* select_box = new wxStaticBox(this, wxID_ANY, _("Select show"));
  choice_ = new wxChoice(this, id_kiosk_choice);
  description_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_READONLY);
  auto* select = new wxButton(this, id_kiosk_select, _("Select"));
  password_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  auto* end = new wxButton(this, id_kiosk_end, _("End Kiosk Mode"));
  SetTitle(_("Kiosk Mode"));
  // The minimum sizes have to be set before SetSizerAndFit, which derives the dialog's size from
  // them.
  choice_->SetMinSize(wxSize(300, -1));
  description_->SetMinSize(wxSize(300, 200));

  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* select_sizer = new wxStaticBoxSizer(select_box, wxVERTICAL);
  select_sizer->Add(choice_, 0, wxALL | wxEXPAND, 5);
  select_sizer->Add(description_, 1, wxALL | wxEXPAND, 5);
  select_sizer->Add(select, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  top->Add(select_sizer, 1, wxEXPAND);
  auto* leave_sizer = new wxStaticBoxSizer(leave_box, wxHORIZONTAL);
  leave_sizer->Add(password_, 1, wxALL, 5);
  leave_sizer->Add(end, 0, wxALL, 5);
  top->Add(leave_sizer, 0, wxEXPAND);
  SetSizerAndFit(top);
  Layout();
  Centre(wxBOTH);

  shows_ = load_kiosk_entries(show_list);
  // Appending in file order, without sorting or skipping, keeps the control's indices equal to
  // those of shows_.
  for (const t_kiosk_mode_entry& show : shows_) choice_->Append(wxString::FromUTF8(show.title));
  if (!shows_.empty()) {
    choice_->SetSelection(0);
    // SetSelection sends no choice event, so the handler is called directly to show the first
    // description.
    wxCommandEvent none;
    on_select_show(none);
  }
}

wxString tav_dialog_kioskmode::description_text() const { return description_->GetValue(); }

void tav_dialog_kioskmode::on_select_show(wxCommandEvent&) {
  if (shows_.empty()) return;
  const int index = choice_->GetSelection();
  description_->Clear();
  // GetSelection returns wxNOT_FOUND (-1) when nothing is selected; the description then stays
  // cleared.
  if (index >= 0 && index < static_cast<int>(shows_.size()))
    description_->SetValue(wxString::FromUTF8(shows_[index].description));
}

void tav_dialog_kioskmode::on_start_show(wxCommandEvent&) {
  // With no shows loaded the button does nothing and the dialog stays open.
  if (shows_.empty()) return;
  if (!lock_gate().pass()) return;  // the selector stays open
  const int index = choice_->GetSelection();
  // The command runs while the dialog is still modal. If no IO handler is installed or nothing is
  // selected, the dialog closes without starting a show.
  if (index >= 0 && index < static_cast<int>(shows_.size()) && simulate_io_events)
    simulate_io_events(shows_[index].command);
  EndModal(wxID_OK);
}

void tav_dialog_kioskmode::on_end_kiosk(wxCommandEvent&) {
  // The dialog closes whatever the result of the check; only ended records whether the password
  // was accepted.
  ended = tav_password_store().verify(password_->GetValue().utf8_string());
  EndModal(wxID_OK);
}
