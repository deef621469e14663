#pragma once
// The user password lock. With a password stored, the guarded commands ask
// for it first and act only when the text typed matches; without one they
// act at once and no dialog is shown.
#include <functional>
#include <string>

#include <wx/dialog.h>

#include <app/program/tav_password_store.h>

class wxTextCtrl;

class tav_password_protector : public wxDialog {
public:
  tav_password_protector(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                         long style = wxDEFAULT_DIALOG_STYLE);

  // True without a password, or when the field holds the stored password.
  bool check();
  void set_text(const wxString& text);
  std::string password_text() const;

  // Asks for a new password through the dialog seam. A non-empty answer is
  // stored (true when written), an empty one removes the password; a
  // cancelled prompt changes nothing.
  static bool set_password();

  void on_ok(wxCommandEvent& event);

private:
  wxTextCtrl* password_ = nullptr;

  wxDECLARE_EVENT_TABLE();
};

// The lock step: passes at once without a password; otherwise asks for the
// text (`ask_text`) and compares it. What closed the dialog does not matter:
// the text decides.
bool lock_step_passes(const tav_password_store& store, const std::function<std::string()>& ask_text);

// What the guarded commands consult; tests install their own.
class tav_lock_gate {
public:
  virtual ~tav_lock_gate() = default;
  virtual bool pass() = 0;
};

tav_lock_gate& lock_gate();
void set_lock_gate(tav_lock_gate* gate);  // nullptr: the password dialog

// Runs `action` unless the command is one the lock guards and the gate
// refuses. True when the action ran.
bool run_guarded_command(int id, const std::function<void()>& action);

// The password's setting prefill ("/stability/" "password_prefill").
std::string password_prefill();
