/*
 * Builds a modal question answered by the window id of the button pressed and the state of one
 * checkbox. The constructor creates the child windows first; set_properties and do_layout then
 * work through the stored pointers, so neither may run earlier. A click on the external button
 * passes through OnLoadUncached and on to wxDialog, which closes the dialog.
 */
#include <media/tav_ffmpegdialog.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <cstdio>

wxBEGIN_EVENT_TABLE(tav_ffmpegdialog, wxDialog)
  EVT_BUTTON(wxID_CANCEL, tav_ffmpegdialog::OnLoadUncached)
wxEND_EVENT_TABLE()

tav_ffmpegdialog::tav_ffmpegdialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                   const wxPoint& position, const wxSize& size)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE, "dialog") {
  heading = new wxStaticText(this, wxID_ANY, _("Choose Internal vs. External Codec"), wxDefaultPosition,
                             wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  external_text_ =
      new wxStaticText(this, wxID_ANY, _("External Codec:\n  - No capture process\n  - Audio\n"));
  internal_text_ =
      new wxStaticText(this, wxID_ANY,
                       _("Internal Codec:\n  - Full Performance\n  - Full Speed Control incl. Slomo\n"
                         "  - Capture process needed\n  - No Audio\n"));
  advice_ = new wxStaticText(this, wxID_ANY, _("In Doubt, Choose 'External'"));
  // wxDialog itself handles wxID_OK and wxID_CANCEL and returns the id from the modal loop, so
  // changing either id changes the answer the caller reads.
  external_button = new wxButton(this, wxID_CANCEL, _("External Codec"));
  internal_button = new wxButton(this, wxID_OK, _("Internal Codec"));
  remember = new wxCheckBox(this, wxID_ANY, _("Remember for this file"));
  // Properties come before the layout because the bold heading font changes the size that Fit
  // measures.
  set_properties();
  do_layout();
  external_button->SetDefault();
  external_button->SetFocus();
}

void tav_ffmpegdialog::set_properties() {
  SetTitle(_("Load Cached or Uncached"));
  heading->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
  remember->SetValue(true);
}

void tav_ffmpegdialog::do_layout() {
  wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
  column->Add(heading, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 2);
  column->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND, 0);
  wxBoxSizer* texts = new wxBoxSizer(wxHORIZONTAL);
  wxBoxSizer* left = new wxBoxSizer(wxVERTICAL);
  wxBoxSizer* right = new wxBoxSizer(wxVERTICAL);
  // The 5-pixel spacer also holds each column at least 180 wide, so the pair takes at least 360
  // even with short translations.
  left->Add(180, 5, 0, 0, 0);
  left->Add(external_text_, 0, 0, 0);
  right->Add(180, 5, 0, 0, 0);
  right->Add(internal_text_, 0, 0, 0);
  texts->Add(left, 1, wxEXPAND, 0);
  texts->Add(right, 1, wxEXPAND, 0);
  column->Add(texts, 1, wxEXPAND, 0);
  column->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND, 0);
  column->Add(advice_, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
  column->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND, 0);
  wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(external_button, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  row->Add(internal_button, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  row->Add(remember, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  column->Add(row, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  SetSizer(column);
  // Fit replaces the size given to the constructor, and Centre has to follow it to use the final
  // size.
  column->Fit(this);
  Layout();
  Centre();
}

void tav_ffmpegdialog::OnLoadUncached(wxCommandEvent& event) {
  std::printf("Event handler (tav_ffmpegdialog::OnLoadUncached) not implemented yet\n");
  std::fflush(stdout);
  // Skip hands the click on to wxDialog, which ends the modal loop; without it this handler would
  // swallow the event and the button would not close the dialog.
  event.Skip();
}
