/*
 * Builds a small dialog with a gauge between two text lines. It handles no events and keeps no
 * progress value of its own.
 */
#include <app/tav_progressdialog.h>

#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

tav_progressdialog::tav_progressdialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                       const wxPoint& position, const wxSize& size, long)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE) {
  box_ = new wxStaticBox(this, wxID_ANY, _("Progress ..."));
  // The labels and the gauge are children of box_, so do_layout must wrap this same box in its
  // sizer.
  label_1 = new wxStaticText(box_, wxID_ANY, _("label_1"), wxDefaultPosition, wxDefaultSize,
                             wxALIGN_CENTRE_HORIZONTAL);
  // The range is 10, so progress must be scaled to 0..10 unless the owner changes the range.
  gauge = new wxGauge(box_, wxID_ANY, 10, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
  label_2 = new wxStaticText(box_, wxID_ANY, _("label_1"), wxDefaultPosition, wxDefaultSize,
                             wxALIGN_CENTRE_HORIZONTAL);
  set_properties();
  do_layout();
}

void tav_progressdialog::set_properties() {
  SetTitle(_("Progress"));
  gauge->SetMinSize(wxSize(200, 16));
}

void tav_progressdialog::do_layout() {
  wxStaticBoxSizer* sizer = new wxStaticBoxSizer(box_, wxVERTICAL);
  sizer->Add(label_1, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  sizer->Add(gauge, 0, 0, 0);
  sizer->Add(label_2, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  SetSizer(sizer);
  // Measured once, with the starting texts; longer labels set later do not widen the dialog.
  sizer->Fit(this);
  Layout();
  Centre();
}
