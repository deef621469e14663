/*
 * Builds and lays out two dialogs and keeps the controls of the first in step with its public
 * state. Both constructors create the controls, then call set_properties, then do_layout, because
 * the layout measures the finished controls. In tav_dialog_intcontrol the radio box handlers
 * change the state fields and update_controls writes them back into the widgets, so code that sets
 * is_pool, is_time or display_format after construction must call update_controls itself.
 * tav_dialog_enterrealvalue does not check its input: both values stay as typed in x_field and
 * y_field.
 */
#include <app/tav_numberdialogs.h>
#include <app/tav_sysutils.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// ---------------------------------------------------------------------------
// Integer settings

wxBEGIN_EVENT_TABLE(tav_dialog_intcontrol, wxDialog)
  EVT_RADIOBOX(tav_dialog_intcontrol::id_type_choice, tav_dialog_intcontrol::on_type)
  EVT_RADIOBOX(tav_dialog_intcontrol::id_format_choice, tav_dialog_intcontrol::on_format)
wxEND_EVENT_TABLE()

tav_dialog_intcontrol::tav_dialog_intcontrol(wxWindow* parent, wxWindowID id, const wxString& title,
                                             const wxPoint& position, const wxSize& size)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE, "dialog") {
  // The box comes first because the controls it frames are its siblings, all children of the
  // dialog, and must lie above it.
  group = new wxStaticBox(this, wxID_ANY, _("Enter Number"), wxDefaultPosition, wxDefaultSize, 0, "groupBox");
  const wxString types[] = {_("Number"), _("Number from random pool")};
  type_choice = new wxRadioBox(this, id_type_choice, _("Select Type"), wxDefaultPosition, wxDefaultSize, 2,
                               types, 0, wxRA_SPECIFY_COLS, wxDefaultValidator, "radioBox");
  number_spin = new wxSpinCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                               100000000, 0, "wxSpinCtrl");
  time_field =
      new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "text");
  // The update_controls call at the end of the constructor moves this sample into pool_text and
  // blanks the field.
  pool_field = new wxTextCtrl(this, wxID_ANY, "1,2,3,3x4,2-4,5x7-9", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "text");
  // The index of the chosen item goes to format_time_ms as its format code, so this order must
  // match the tav_time_ constants.
  const wxString formats[] = {_("Milliseconds"), _("Standard Time"), _("SMTPE")};
  format_choice =
      new wxRadioBox(this, id_format_choice, _("Display Format"), wxDefaultPosition, wxDefaultSize, 3,
                     formats, 0, wxRA_SPECIFY_COLS, wxDefaultValidator, "radioBox");
  ok_button =
      new wxButton(this, id_ok, _("OK"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
  set_properties();
  do_layout();
  is_pool = false;
  is_time = false;
  display_format = 0;
  update_controls();
  ok_button->SetDefault();
  // Must follow update_controls, which gives the focus to an input field.
  ok_button->SetFocus();
}

void tav_dialog_intcontrol::set_properties() {
  SetTitle(_("Integer Settings"));
  type_choice->SetSelection(0);
  number_spin->SetMinSize(wxSize(150, -1));
  time_field->SetMinSize(wxSize(165, 21));
  pool_field->SetToolTip(
      _("Enter eg. '1-3,4,5,2x6-8'\nThis will form a pool of numbers\nfrom which one is chosen"));
  format_choice->SetSelection(0);
}

void tav_dialog_intcontrol::do_layout() {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(group, wxVERTICAL);
  box->Add(type_choice, 0, 0, 0);
  box->Add(number_spin, 0, wxALL | wxEXPAND, 5);
  box->Add(time_field, 0, wxALL | wxEXPAND, 5);
  box->Add(pool_field, 0, wxALL | wxEXPAND, 5);
  box->Add(format_choice, 0, wxBOTTOM, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok_button, 0, 0, 0);
  box->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  outer->Add(box, 1, wxEXPAND, 0);
  SetSizer(outer);
  // Shrinks or grows the dialog to the minimum sizes set in set_properties, which overrides the
  // size given to the constructor; Centre below does the same to the position.
  outer->Fit(this);
  Layout();
  Centre();
}

void tav_dialog_intcontrol::update_controls() {
  type_choice->SetSelection(is_pool ? 1 : 0);
  format_choice->SetSelection(display_format);
  // All three inputs go off first, so that exactly one is on after the switch.
  number_spin->Enable(false);
  time_field->Enable(false);
  pool_field->Enable(false);
  // The selection was just set from is_pool, so it is 0 or 1 here. SetSelection sends no event, so
  // on_type is not entered again.
  switch (type_choice->GetSelection()) {
    case 1:
      pool_field->Enable(true);
      pool_field->SetFocus();
      pool_field->SetValue(pool_text);
      break;
    case 0:
      if (is_time) {
        time_field->Enable(true);
        time_field->SetFocus();
        time_field->SelectAll();
      } else {
        number_spin->Enable(true);
        number_spin->SetFocus();
        // The pair -1, -1 selects the whole number, so typing replaces it.
        number_spin->SetSelection(-1, -1);
      }
      pool_text = pool_field->GetValue();
      pool_field->SetValue("");
      break;
    default: break;
  }
}

void tav_dialog_intcontrol::on_type(wxCommandEvent& event) {
  is_pool = type_choice->GetSelection() == 1;
  update_controls();
  event.Skip();
}

// Only a time value is converted. For a plain number display_format stays as it was, and
// update_controls moves the radio box back to it.
void tav_dialog_intcontrol::on_format(wxCommandEvent& event) {
  if (is_time) {
    // The text goes through milliseconds, and parse_time_ms recognises the notation from the text
    // itself. With 25 frames per second "1m 30s 480ms" becomes 90480 and then "00:01:30:12". A
    // time between two frames loses its remainder when shown as time code.
    const int ms = parse_time_ms(time_field->GetValue());
    display_format = format_choice->GetSelection();
    time_field->SetValue(format_time_ms(ms, display_format));
  }
  update_controls();
  event.Skip();
}

// ---------------------------------------------------------------------------
// Two values

wxBEGIN_EVENT_TABLE(tav_dialog_enterrealvalue, wxDialog)
  EVT_TEXT(wxID_ANY, tav_dialog_enterrealvalue::on_text)
wxEND_EVENT_TABLE()

tav_dialog_enterrealvalue::tav_dialog_enterrealvalue(wxWindow* parent, wxWindowID id, const wxString& title,
                                                     const wxPoint& position, const wxSize& size)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE) {
  group = new wxStaticBox(this, wxID_ANY, _("Enter two float values"));
  // Creation order is also the tab order: X, Y, OK, Cancel.
  x_field = new wxTextCtrl(this, wxID_ANY, "");
  y_field = new wxTextCtrl(this, wxID_ANY, "");
  ok_button = new wxButton(this, id_ok, _("OK"));
  cancel_button = new wxButton(this, id_cancel, _("Cancel"));
  set_properties();
  do_layout();
}

void tav_dialog_enterrealvalue::set_properties() { SetTitle(_("Enter values")); }

void tav_dialog_enterrealvalue::do_layout() {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(group, wxVERTICAL);
  // Adds one centred line with a label and its field; the calls below set the order from top to
  // bottom.
  auto row = [this, box](const wxString& label, wxTextCtrl* field) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL, 0);
    line->Add(field, 0, wxALL, 5);
    box->Add(line, 1, wxALIGN_CENTER_HORIZONTAL, 0);
  };
  row(_("X:"), x_field);
  row(_("Y:"), y_field);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok_button, 0, wxALL, 5);
  buttons->Add(cancel_button, 0, wxALL, 5);
  box->Add(buttons, 0, wxEXPAND, 0);
  outer->Add(box, 1, wxEXPAND, 0);
  // The dialog now owns the sizer tree and deletes it, as it does its child controls.
  SetSizer(outer);
  outer->Fit(this);
  Layout();
  Centre();
}
