/*
 * Builds a grid of path fields, one row per show-file member, and moves their text to and from a
 * t_showfile. Labels, fields and browse buttons share one index, the member's enum value. A browse
 * click goes through the event table to a one-line handler and on to browse, which asks the dialog
 * seam for a file and writes the answer into that member's field.
 */
#include <app/program/tav_dialogshowfile.h>

#include <app/tav_dialog_seam.h>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

using m = tav_showfile_member;

// The lookup runs at call time, so texts from the member table are translated like the literals; a
// text the catalogue lacks comes back unchanged.
wxString tr(const char* text) { return wxGetTranslation(text); }

}  // namespace

// The buttons take their ids from browse_button_id in the member table, while these are literals:
// change an id in both places, or the click no longer reaches its handler.
wxBEGIN_EVENT_TABLE(tav_dialogshowfile, wxDialog)
  EVT_BUTTON(6999, tav_dialogshowfile::on_browse_set)
  EVT_BUTTON(7001, tav_dialogshowfile::on_browse_preload)
  EVT_BUTTON(7003, tav_dialogshowfile::on_browse_playlist)
  EVT_BUTTON(7005, tav_dialogshowfile::on_browse_keystone)
  EVT_BUTTON(7007, tav_dialogshowfile::on_browse_midi)
  EVT_BUTTON(7009, tav_dialogshowfile::on_browse_dmx)
  EVT_BUTTON(7011, tav_dialogshowfile::on_browse_keyboard)
wxEND_EVENT_TABLE()

tav_dialogshowfile::tav_dialogshowfile(wxWindow* parent, wxWindowID id, const wxString& title,
                                       const wxPoint& position, const wxSize& size, long)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE) {
  heads_[0] = new wxStaticText(this, wxID_ANY, tr("File,\nif needed"), wxDefaultPosition, wxDefaultSize,
                               wxALIGN_CENTRE_HORIZONTAL);
  heads_[1] = new wxStaticText(this, wxID_ANY, tr("File path"));
  heads_[2] = new wxStaticText(this, wxID_ANY, tr("File dialog"));
  // Tab order follows creation order, so Tab goes from a field to its own browse button and then
  // to the next row.
  for (int i = 0; i < tav_showfile_member_count; ++i) {
    const t_showfile_member_info& info = showfile_member_info(static_cast<m>(i));
    labels_[i] = new wxStaticText(this, wxID_ANY, tr(info.row_label));
    fields_[i] = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    browse_buttons_[i] = new wxButton(this, info.browse_button_id, "...");
  }
  ok_ = new wxButton(this, wxID_OK, tr("OK"));
  cancel_ = new wxButton(this, wxID_CANCEL, tr("Cancel"));
  set_properties();
  do_layout();
}

void tav_dialogshowfile::set_properties() {
  SetTitle(tr("Showfile Dialog"));
  for (wxTextCtrl* field : fields_) field->SetMinSize(wxSize(400, -1));
}

void tav_dialogshowfile::do_layout() {
  // Cells fill row by row in the order of the Add calls. With seven members the ten rows are 1 for
  // the heads, 7 for the members, 1 of spacers and 1 for the buttons; a further member needs a
  // further row.
  auto* grid = new wxFlexGridSizer(10, 3, 0, 0);
  grid->Add(heads_[0], 0, wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 8);
  grid->Add(heads_[1], 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 0);
  grid->Add(heads_[2], 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 0);
  for (int i = 0; i < tav_showfile_member_count; ++i) {
    grid->Add(labels_[i], 0, wxALL | wxALIGN_CENTER_VERTICAL, 8);
    grid->Add(fields_[i], 0, wxALL | wxEXPAND, 2);
    grid->Add(browse_buttons_[i], 0, wxALL, 2);
  }
  grid->Add(20, 20, 0, 0, 0);
  grid->Add(400, 20, 0, 0, 0);
  grid->Add(20, 20, 0, 0, 0);
  // Spacers on both sides put OK and Cancel in the middle column.
  grid->Add(20, 20, 0, 0, 0);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok_, 0, wxALL, 2);
  buttons->Add(cancel_, 0, wxALL, 2);
  grid->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  grid->Add(20, 20, 0, 0, 0);
  SetSizer(grid);
  // Fit replaces the size given to the constructor with the smallest one that holds the grid, so
  // centring has to wait until after it.
  grid->Fit(this);
  Layout();
  Centre();
  ok_->SetDefault();
  ok_->SetFocus();
}

t_showfile tav_dialogshowfile::paths() const {
  t_showfile show;
  for (int i = 0; i < tav_showfile_member_count; ++i) show.paths[i] = fields_[i]->GetValue().utf8_string();
  return show;
}

void tav_dialogshowfile::set_paths(const t_showfile& show) {
  for (int i = 0; i < tav_showfile_member_count; ++i) fields_[i]->SetValue(wxString::FromUTF8(show.paths[i]));
}

// Only puts the chosen path into the row's field: nothing is loaded.
void tav_dialogshowfile::browse(tav_showfile_member member) {
  const t_showfile_member_info& info = showfile_member_info(member);
  t_dialog_request request;
  request.kind = tav_dialog_kind::file_open;
  request.title = tr(info.browse_message).utf8_string();
  request.message = request.title;
  request.wildcard = info.wildcard;
  request.style = wxFD_OPEN;
  const t_dialog_answer answer = dialog_seam().ask(request);
  // A cancelled or empty answer leaves the earlier path in place.
  if (answer.result == wxID_OK && !answer.text.empty())
    path_field(member)->SetValue(wxString::FromUTF8(answer.text));
}

void tav_dialogshowfile::on_browse_set(wxCommandEvent&) { browse(m::set); }
void tav_dialogshowfile::on_browse_preload(wxCommandEvent&) { browse(m::preload); }
void tav_dialogshowfile::on_browse_playlist(wxCommandEvent&) { browse(m::playlist); }
void tav_dialogshowfile::on_browse_keystone(wxCommandEvent&) { browse(m::keystone); }
void tav_dialogshowfile::on_browse_midi(wxCommandEvent&) { browse(m::midi); }
void tav_dialogshowfile::on_browse_dmx(wxCommandEvent&) { browse(m::dmx); }
void tav_dialogshowfile::on_browse_keyboard(wxCommandEvent&) { browse(m::keyboard); }
