// The main window's show commands: the show-file submenu and the recent
// files. "Load", "Save" and "Save as.." of the packed show are the editor's
// document commands.
#include <app/program/tav_dialogshowfile.h>
#include <app/program/tav_frame.h>
#include <app/program/tav_menu_model.h>
#include <app/program/tav_show_startup.h>
#include <app/program/tav_showfile.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <app/tav_progressdialog.h>
#include <editor/tav_showmember.h>
#include <widgets/tav_filesaveable.h>

#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/stattext.h>

namespace {

constexpr const char* kShowWildcard = "*.tavshowfile";

// Goes through UTF-8 because the callers join the result with UTF-8 file names and convert back
// with FromUTF8.
std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

// The progress dialog of one show-file load. The event loop does not run
// during the load, so every change is painted at once.
class frame_progress : public tav_showfile_progress {
public:
  explicit frame_progress(wxWindow* parent) : parent_(parent) {}
  // Covers a load left before the loader calls end(). After a normal load this is the second call,
  // which finds a null pointer and does nothing.
  ~frame_progress() override { end(); }

  void begin(const std::string& file_name, int steps) override {
    dialog_ = new tav_progressdialog(parent_, wxID_ANY, wxEmptyString);
    dialog_->label_1->SetLabel(wxString::FromUTF8(tr("Load showfile ") + file_name));
    dialog_->Update();
    // The range is the number of steps, so step() can pass its running count straight to the
    // gauge: with 7 steps, done = 7 fills it.
    dialog_->gauge->SetRange(steps);
    dialog_->Update();
    dialog_->Show(true);
  }
  void step(const std::string& label, int done) override {
    // Steps before begin() or after end() are ignored.
    if (dialog_ == nullptr) return;
    dialog_->label_2->SetLabel(wxString::FromUTF8(label));
    dialog_->gauge->SetValue(done);
    dialog_->Update();
  }
  void end() override {
    // Destroy() is the wxWidgets way to delete a top-level window: it may be deferred until
    // pending events are handled, so the pointer is dropped at once.
    if (dialog_) dialog_->Destroy();
    dialog_ = nullptr;
  }

private:
  wxWindow* parent_;
  tav_progressdialog* dialog_ = nullptr;
};

// Returns an empty string when the dialog is cancelled. Callers must test for that before loading,
// because the loader takes an empty path from the user as a request for the configured default
// show.
std::string ask_show_path(wxWindow* parent, bool save) {
  t_dialog_request request;
  request.kind = save ? tav_dialog_kind::file_save : tav_dialog_kind::file_open;
  request.title = tr(save ? "Save Showfile As ..." : "Load Showfile");
  request.message = request.title;
  request.wildcard = kShowWildcard;
  request.style = save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : wxFD_OPEN;
  request.parent = parent;
  const t_dialog_answer answer = dialog_seam().ask(request);
  return answer.result == wxID_OK ? answer.text : std::string();
}

int show_dialog(tav_dialogshowfile& dialog) {
  t_dialog_request request;
  request.kind = tav_dialog_kind::modal;
  request.title = dialog.GetTitle().utf8_string();
  return dialog_seam().show_modal(dialog, request);
}

}  // namespace

// Loader and progress live for this one call. Without a packed show document nothing loads, not
// even a plain set file, since the loader needs a reference to it.
bool tavFrame::load_showfile(const std::string& path, tav_load_origin origin) {
  tav_filesaveable* packed = program_show_document();
  if (packed == nullptr) return false;
  tav_showfile_loader loader(tav_show_documents::program(), *packed);
  frame_progress progress(this);
  loader.set_progress(&progress);
  return loader.load(path, origin);
}

bool tavFrame::save_showfile(const tav_dialogshowfile& dialog, const std::string& path) {
  std::string written;
  if (write_showfile(path, dialog.paths(), &written)) return true;
  // Names the path really used, which can differ from the chosen one by the appended extension.
  report_error(("Could not write the show file " + written).c_str());
  return false;
}

bool tavFrame::run_show_command(int id) {
  switch (id) {
    case id_load_showfile: {
      const std::string path = ask_show_path(this, false);
      if (!path.empty()) load_showfile(path);
      return true;
    }
    case id_create_showfile: {
      tav_dialogshowfile dialog(this, wxID_ANY, wxEmptyString);
      // Cancelling still returns true: the return value says that the id was handled, not that
      // something was saved.
      if (show_dialog(dialog) != wxID_OK) return true;
      const std::string path = ask_show_path(this, true);
      if (!path.empty()) save_showfile(dialog, path);
      return true;
    }
    case id_edit_showfile: {
      const std::string path = ask_show_path(this, false);
      if (path.empty()) return true;
      t_showfile show;
      // Stops on an unreadable file alone. XML without a member list goes on with seven empty
      // paths, so the dialog opens blank and OK writes a complete show file.
      if (read_showfile(path, &show) == tav_showfile_read::unreadable) {
        report_error(("Could not read the show file " + path).c_str());
        return true;
      }
      tav_dialogshowfile dialog(this, wxID_ANY, wxEmptyString);
      dialog.set_paths(show);
      if (show_dialog(dialog) == wxID_OK) save_showfile(dialog, path);
      return true;
    }
    default: break;
  }
  // Both ends of the range belong to the recent files. An id inside it counts as handled even when
  // no history entry stands behind it.
  if (id < id_recent_first || id > id_recent_last) return false;
  const size_t index = static_cast<size_t>(id - id_recent_first);
  if (index < recent_files.GetCount()) {
    const std::string path = recent_files.GetHistoryFile(index).utf8_string();
    // An empty entry is skipped, as it would otherwise load the default show.
    if (!path.empty()) load_showfile(path);
  }
  return true;
}
