/*
 * Builds a question box from three fixed buttons and lets the style bits decide which of them stay
 * visible and which gets the focus. The constructor creates the controls, lays them out, applies
 * the style and then moves the box to the stored position; the destructor stores the position
 * again. Yes and No both finish in end_with(), and tav_message_box() wraps the whole life of a box
 * in one call.
 */
#include <app/tav_messagebox.h>

#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_singleton.h>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

const char* const kPositionSection = "/dialog_message/";

// The empty key of a catalogue is its header, never a text to show.
wxString translated(const wxString& text) { return text.empty() ? text : wxGetTranslation(text); }

}  // namespace

// Cancel needs no entry: wxDialog itself ends the box for wxID_CANCEL.
wxBEGIN_EVENT_TABLE(tav_messagebox, wxDialog)
  EVT_BUTTON(tav_messagebox::kYesId, tav_messagebox::on_yes)
  EVT_BUTTON(tav_messagebox::kNoId, tav_messagebox::on_no)
wxEND_EVENT_TABLE()

tav_messagebox::tav_messagebox(wxWindow* parent, const wxString& message, const wxString& caption, int style,
                               const wxPoint& position)
    : wxDialog(parent, wxID_ANY, wxEmptyString, position, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      message_(translated(message)),
      style_(style) {
  label_ = new wxStaticText(this, wxID_ANY, message_);
  yes_ = new wxButton(this, kYesId, _("Yes"));
  no_ = new wxButton(this, kNoId, _("No"));
  cancel_ = new wxButton(this, wxID_CANCEL, _("Cancel"));
  set_properties();
  do_layout();
  apply_style();
  SetTitle(wxString("Tavoscope: ") + translated(caption));

  tav_singleton_hold<tav_config> config;
  const int y = config->get_int(kPositionSection, "posy", 50);
  const int x = config->get_int(kPositionSection, "posx", 50);
  Move(x, y);
}

tav_messagebox::~tav_messagebox() {
  const wxPoint where = GetScreenPosition();
  tav_singleton_hold<tav_config> config;
  config->set_int(kPositionSection, "posx", where.x);
  config->set_int(kPositionSection, "posy", where.y);
}

void tav_messagebox::set_properties() { SetTitle("Tavoscope"); }

void tav_messagebox::do_layout() {
  wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
  wxBoxSizer* message_row = new wxBoxSizer(wxHORIZONTAL);
  wxBoxSizer* button_row = new wxBoxSizer(wxHORIZONTAL);
  message_row->Add(label_, 0, wxALL, 20);
  column->Add(message_row, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  button_row->Add(yes_, 0, wxALL, 2);
  button_row->Add(no_, 0, wxALL, 2);
  button_row->Add(cancel_, 0, wxALL, 2);
  column->Add(button_row, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  SetSizer(column);
  column->Fit(this);
  Layout();
}

void tav_messagebox::make_default(wxButton* button) {
  button->SetDefault();
  button->SetFocus();
  focus_ = button;
}

// Each make_default() call overrides the one before, so the order sets the priority: wxNO_DEFAULT
// together with wxCANCEL leaves Cancel as the default.
void tav_messagebox::apply_style() {
  make_default(yes_);
  if (style_ & wxNO_DEFAULT) make_default(no_);
  if (style_ & wxCANCEL) {
    cancel_->Enable();
    make_default(cancel_);
  } else {
    cancel_->Hide();
  }
  // Compares the whole value, not a bit: wxOK | wxCANCEL fails this test and keeps Yes, No and
  // Cancel. The relabelled button keeps kYesId, so OK ends through on_yes().
  if (style_ == wxOK) {
    yes_->SetLabel(_("OK"));
    make_default(yes_);
    no_->Hide();
    cancel_->Hide();
  }
  // Hidden buttons leave no gap.
  Layout();
  // do_layout() sized the box with all three buttons visible; fitting again shrinks it to those
  // left.
  GetSizer()->Fit(this);
}

void tav_messagebox::end_with(int result) {
  SetReturnCode(result);
  // EndModal() is valid only during a modal run; otherwise the box is just hidden and the result
  // stays readable through GetReturnCode().
  if (IsModal())
    EndModal(result);
  else
    Hide();
}

void tav_messagebox::on_yes(wxCommandEvent&) { end_with(wxID_YES); }

void tav_messagebox::on_no(wxCommandEvent&) { end_with(wxID_NO); }

int tav_messagebox::run_modal() {
  t_dialog_request request;
  request.kind = tav_dialog_kind::modal;
  request.title = std::string(GetTitle().utf8_str());
  request.message = std::string(message_.utf8_str());
  request.style = style_;
  request.parent = GetParent();
  return dialog_seam().show_modal(*this, request);
}

int tav_message_box(const wxString& message, const wxString& caption, int style, wxWindow* parent) {
  // The box lives on the stack, so its destructor has stored the position before the caller gets
  // the answer.
  tav_messagebox box(parent, message, caption, style);
  return box.run_modal();
}
