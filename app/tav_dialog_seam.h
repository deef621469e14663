#pragma once
// Every modal dialog, message box and file chooser of the program goes
// through this seam. The program shows real wx dialogs; tests install an
// implementation that answers from a script, so no test can hang on a
// modal window.
#include <string>
#include <vector>

class wxDialog;
class wxWindow;

enum class tav_dialog_kind {
  message_box = 1,
  file_open,
  file_save,
  directory,
  text_entry,
  password_entry,
  single_choice,
  modal,  // one of the program's own wxDialog subclasses
};

struct t_dialog_request {
  tav_dialog_kind kind = tav_dialog_kind::message_box;
  std::string title;
  std::string message;
  std::string default_text;  // entry default, or default file name
  std::string default_dir;
  std::string wildcard;
  std::vector<std::string> choices;
  long style = 0;  // wx style flags: wxYES_NO, wxICON_*, wxFD_*, ...
  int x = -1;      // requested position, -1 for the toolkit's choice
  int y = -1;
  wxWindow* parent = nullptr;
};

struct t_dialog_answer {
  // For message boxes the wxMessageBox codes (wxYES, wxNO, wxOK, wxCANCEL);
  // for every other kind wxID_OK or wxID_CANCEL (or the modal's return code).
  int result = 0;
  std::string text;    // chosen path, entered text or chosen item
  int selection = -1;  // index of the chosen item of a choice
  // Every chosen path of an open dialog with wxFD_MULTIPLE (text holds the
  // first); empty otherwise.
  std::vector<std::string> paths;
};

class tav_dialog_seam {
public:
  virtual ~tav_dialog_seam() = default;
  virtual t_dialog_answer ask(const t_dialog_request& request) = 0;
  // Shows one of the program's own dialogs modally. The request names it
  // (title) so a script can answer for it.
  virtual int show_modal(wxDialog& dialog, const t_dialog_request& request) = 0;
};

// The seam in use: the real wx one unless a test has installed another.
tav_dialog_seam& dialog_seam();
// Installs a seam (not owned); nullptr goes back to the real one.
void set_dialog_seam(tav_dialog_seam* seam);

// A seam that answers from a queue of scripted answers and records what was
// asked. With the queue empty it answers "cancel" and counts the surprise.
class tav_scripted_dialogs : public tav_dialog_seam {
public:
  void push(const t_dialog_answer& answer) { answers_.push_back(answer); }
  void push(int result, const std::string& text = std::string()) {
    t_dialog_answer answer;
    answer.result = result;
    answer.text = text;
    answers_.push_back(answer);
  }
  t_dialog_answer ask(const t_dialog_request& request) override;
  int show_modal(wxDialog& dialog, const t_dialog_request& request) override;

  const std::vector<t_dialog_request>& asked() const { return asked_; }
  int unexpected() const { return unexpected_; }
  size_t pending() const { return answers_.size() - next_; }
  void clear() {
    answers_.clear();
    asked_.clear();
    next_ = 0;
    unexpected_ = 0;
  }

private:
  t_dialog_answer next_answer(const t_dialog_request& request);

  std::vector<t_dialog_answer> answers_;
  size_t next_ = 0;
  std::vector<t_dialog_request> asked_;
  int unexpected_ = 0;
};
