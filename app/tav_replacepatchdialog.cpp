/*
 * Builds the dialog that asks for a new patch or the replacement of a numbered one, and ties the
 * number field to that choice. set_properties sets the starting state, and on_choice keeps it in
 * step with the operator's selection.
 */
#include <app/tav_replacepatchdialog.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

wxBEGIN_EVENT_TABLE(tav_dialog_replacepatch, wxDialog)
  EVT_CHOICE(wxID_ANY, tav_dialog_replacepatch::on_choice)
wxEND_EVENT_TABLE()

tav_dialog_replacepatch::tav_dialog_replacepatch(wxWindow* parent, wxWindowID id, const wxString& title,
                                                 const wxPoint& position, const wxSize& size, long)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE) {
  message = new wxStaticText(this, wxID_ANY, _("Replace specific patch or create\na new one?"),
                             wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  // The order must match kChoiceNew and kChoiceReplace, which are compared with the selection
  // index.
  const wxString items[] = {_("New"), _("Replace")};
  choice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, items);
  patch_number = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxSP_ARROW_KEYS, 0, 100, 0);
  // The standard ids bring the button labels and let wxDialog close itself with the matching
  // result.
  ok_button = new wxButton(this, wxID_OK);
  cancel_button = new wxButton(this, wxID_CANCEL);
  set_properties();
  do_layout();
}

void tav_dialog_replacepatch::set_properties() {
  SetTitle(_("Replace Or Create New Patch?"));
  choice->SetSelection(kChoiceNew);
  // SetSelection sends no event, so on_choice does not run and the field is disabled by hand. Code
  // that sets the choice later must do the same.
  patch_number->Enable(false);
}

void tav_dialog_replacepatch::do_layout() {
  wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
  // Cells fill row by row: each of the three rows is a spacer, a control and a spacer, which keeps
  // the controls in the middle column.
  wxFlexGridSizer* grid = new wxFlexGridSizer(3, 3, 0, 0);
  wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
  grid->Add(20, 20, 0, 0, 0);
  grid->Add(message, 0, 0, 0);
  grid->Add(20, 20, 0, 0, 0);
  grid->Add(50, 20, 0, 0, 0);
  grid->Add(choice, 0, wxEXPAND, 0);
  grid->Add(50, 20, 0, 0, 0);
  grid->Add(20, 20, 0, 0, 0);
  grid->Add(patch_number, 0, wxEXPAND, 0);
  grid->Add(20, 20, 0, 0, 0);
  column->Add(grid, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  buttons->Add(ok_button, 0, 0, 0);
  buttons->Add(cancel_button, 0, 0, 0);
  column->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  SetSizer(column);
  column->Fit(this);
  Layout();
  Centre();
}

void tav_dialog_replacepatch::on_choice(wxCommandEvent&) {
  patch_number->Enable(choice->GetSelection() == kChoiceReplace);
}
