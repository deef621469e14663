/*
 * Puts the password lock in front of guarded menu commands and lets the user set or remove the
 * password. run_guarded_command looks the command up in the menu model and consults the gate from
 * lock_gate(). The default gate runs lock_step_passes with a callback that shows the dialog, so
 * the dialog is built only when a password exists. The dialog collects the text, and
 * tav_password_store does the comparing.
 */
#include <app/program/tav_password_protector.h>

#include <app/program/tav_menu_model.h>
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_singleton.h>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

wxBEGIN_EVENT_TABLE(tav_password_protector, wxDialog)
  EVT_TEXT_ENTER(wxID_ANY, tav_password_protector::on_ok)
wxEND_EVENT_TABLE()

tav_password_protector::tav_password_protector(wxWindow* parent, wxWindowID id, const wxString& title,
                                               const wxPoint& position, const wxSize& size, long style)
    : wxDialog(parent, id, title, position, size, style, "dialog") {
  auto* box = new wxStaticBox(this, wxID_ANY, _("Please enter a password"));
  auto* prompt = new wxStaticText(this, wxID_ANY, _("Please enter a password"), wxDefaultPosition,
                                  wxDefaultSize, wxALIGN_RIGHT);
  // Without wxTE_PROCESS_ENTER the field sends no text-enter event, and the event table would not
  // call on_ok for the Enter key.
  password_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxTE_PASSWORD | wxTE_PROCESS_ENTER);
  auto* ok = new wxButton(this, wxID_OK);
  auto* cancel = new wxButton(this, wxID_CANCEL);
  SetTitle(_("Password needed"));

  auto* column = new wxStaticBoxSizer(box, wxVERTICAL);
  column->Add(prompt, 0, wxALL, 5);
  column->Add(password_, 0, wxALL | wxEXPAND, 5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(ok, 0, wxALL, 5);
  row->Add(cancel, 0, wxALL, 5);
  column->Add(row, 0, wxALIGN_CENTER_HORIZONTAL, 5);
  SetSizerAndFit(column);
  Centre(wxBOTH);
}

bool tav_password_protector::check() { return tav_password_store().verify(password_text()); }

std::string tav_password_protector::password_text() const { return password_->GetValue().utf8_string(); }

void tav_password_protector::set_text(const wxString& text) { password_->SetValue(text); }

void tav_password_protector::on_ok(wxCommandEvent&) { EndModal(wxID_OK); }

std::string password_prefill() {
  tav_singleton_hold<tav_config> config;
  return config->get_string("/stability/", "password_prefill", "kvj");
}

// False covers a cancelled prompt, a removed password and a failed write alike, so it does not
// tell the caller whether a password is still stored.
bool tav_password_protector::set_password() {
  t_dialog_request request;
  request.kind = tav_dialog_kind::text_entry;
  request.message = _("Enter password\n( Empty line removes password protection )").utf8_string();
  request.title = _("Enter password").utf8_string();
  request.default_text = password_prefill();
  request.style = wxOK | wxCANCEL | wxCENTRE;
  const t_dialog_answer answer = dialog_seam().ask(request);
  if (answer.result != wxID_OK) return false;  // cancelled: the record stays
  const tav_password_store store;
  if (answer.text.empty()) {
    store.remove();
    return false;
  }
  return store.store(answer.text);
}

// ask_text is called only when a record exists. A missing callback counts as empty text, which is
// still put to verify.
bool lock_step_passes(const tav_password_store& store, const std::function<std::string()>& ask_text) {
  if (!store.has_password()) return true;
  return store.verify(ask_text ? ask_text() : std::string());
}

namespace {

class dialog_lock_gate final : public tav_lock_gate {
public:
  bool pass() override {
    return lock_step_passes(tav_password_store(), [] {
      // The dialog is local to the callback: its text has to be copied out after show_modal
      // returns and before the dialog is destroyed.
      tav_password_protector dialog(nullptr, wxID_ANY, wxEmptyString);
      t_dialog_request request;
      request.kind = tav_dialog_kind::modal;
      request.title = "Password needed";
      dialog_seam().show_modal(dialog, request);
      return dialog.password_text();
    });
  }
};

// Not owned: whoever installs a gate keeps it alive and sets nullptr before destroying it.
tav_lock_gate* installed_gate = nullptr;

}  // namespace

tav_lock_gate& lock_gate() {
  static dialog_lock_gate real;
  return installed_gate ? *installed_gate : real;
}

void set_lock_gate(tav_lock_gate* gate) { installed_gate = gate; }

bool run_guarded_command(int id, const std::function<void()>& action) {
  // The order matters: a command that is not locked never reaches the gate, so it brings up no
  // dialog.
  if (command_is_locked(id) && !lock_gate().pass()) return false;
  if (action) action();
  return true;
}
