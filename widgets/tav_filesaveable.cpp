/*
 * Runs the save and load protocol of a document and leaves the format to the virtual save_file and
 * load_file. The constructor reads the last folder and name for the key from the configuration,
 * and the destructor writes them back; in between, the current path and the chosen paths are state
 * shared by the operations. Saving settles the path first, by dialog or from the current file, and
 * then writes. Loading sets the new path first and restores the previous one when the document
 * refuses the file.
 */
#include <widgets/tav_filesaveable.h>

#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <app/tav_glstate.h>

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/gdicmn.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

namespace {

const char* const dialog_section = "filedialogproperties";

void window_system_display_size(int& width, int& height) {
  // Without a GUI (unit tests, tools) there is no screen to stay on.
  if (!wxTheApp || !wxTheApp->IsGUI()) {
    // INT_MAX stands for no limit; dialog_position tests for it and then skips the pull-back.
    width = height = INT_MAX;
    return;
  }
  wxDisplaySize(&width, &height);
}

tav_filesaveable::display_size_fn display_size_source = window_system_display_size;

bool folder_exists(const std::string& folder) {
  if (folder.empty()) return false;
  // This overload reports failure through the error code instead of throwing, so a missing folder
  // simply gives false.
  std::error_code error;
  return std::filesystem::is_directory(folder, error);
}

bool file_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Splits at the last "/" keeping the separator with the folder.
void split_path(const std::string& path, std::string& folder, std::string& name) {
  // "/shows/a.xml" splits into "/shows/" and "a.xml"; a path ending in "/" gets an empty name.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = path;
  } else {
    folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
}

bool has_extension(const std::string& path) {
  std::string folder, name;
  // Only the name is searched, so a dot in a folder does not count: "/v1.2/show" has no extension.
  split_path(path, folder, name);
  const size_t dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension.
  return dot != std::string::npos && dot > 0 && dot + 1 < name.size();
}

wxWindow* main_window() {
  const gl_host_hooks& hooks = gl_get_host_hooks();
  return hooks.main_window ? hooks.main_window() : nullptr;
}

}  // namespace

void tav_filesaveable::set_display_size_source(display_size_fn source) {
  // Null puts the window system back as the source.
  display_size_source = source ? source : window_system_display_size;
}

tav_filesaveable::tav_filesaveable(const std::string& key, const std::string& wildcard,
                                   const std::string& title, bool allow_multiple)
    : title_(title), wildcard_(wildcard), key_(key), allow_multiple_(allow_multiple) {
  tav_singleton_hold<tav_config> config;
  current_folder_ = config->get_string(section(), "lastdirname", "");
  current_name_ = config->get_string(section(), "lastfilename", "");
}

tav_filesaveable::~tav_filesaveable() {
  tav_singleton_hold<tav_config> config;
  config->set_string(section(), "lastfilename", current_name_);
  config->set_string(section(), "lastdirname", current_folder_);
}

std::string tav_filesaveable::section() const { return "/filesaving/lastfile/" + key_ + "/"; }

void tav_filesaveable::set_current_path(const std::string& path) {
  split_path(path, current_folder_, current_name_);
}

// A document kind that forgot to write its format must not pass for saved
// or loaded: the operator would believe a show was on disk.
bool tav_filesaveable::save_file(const std::string& path) {
  report_error(("Cannot save " + path + ": this document has no file format (" + key_ + ")").c_str());
  return false;
}

bool tav_filesaveable::load_file(const std::string& path) {
  report_error(("Cannot load " + path + ": this document has no file format (" + key_ + ")").c_str());
  return false;
}

bool tav_filesaveable::load_files(const std::vector<std::string>&) { return true; }

void tav_filesaveable::dialog_position(int& x, int& y) const {
  int width = 0, height = 0;
  display_size_source(width, height);
  tav_singleton_hold<tav_config> config;
  x = config->get_int(dialog_section, key_ + "posx", 10);
  y = config->get_int(dialog_section, key_ + "posy", 10);
  // On a display 1920 wide a stored x of 3000 becomes 1820. Only the right and bottom sides are
  // limited; a negative position passes unchanged.
  if (width != INT_MAX) x = std::min(x, width - 100);
  if (height != INT_MAX) y = std::min(y, height - 100);
}

bool tav_filesaveable::run_file_dialog(bool open, bool overwrite_prompt) {
  t_dialog_request request;
  request.kind = open ? tav_dialog_kind::file_open : tav_dialog_kind::file_save;
  if (open)
    request.style = wxFD_OPEN | (allow_multiple_ ? wxFD_MULTIPLE : 0);
  else
    request.style = wxFD_SAVE | (overwrite_prompt ? wxFD_OVERWRITE_PROMPT : 0);
  dialog_position(request.x, request.y);
  request.parent = main_window();
  request.title = title_ + " ";
  request.message = request.title;
  std::string start_folder = current_folder_;
  // Drops the trailing separator for the dialog but keeps a lone "/", which would otherwise turn
  // from the root into an empty folder.
  if (start_folder.size() > 1 && start_folder.back() == '/') start_folder.pop_back();
  request.default_dir = start_folder;
  request.default_text = current_name_;
  request.wildcard = wildcard_;

  const t_dialog_answer answer = dialog_seam().ask(request);
  // Nothing has been changed up to here, so a cancelled dialog leaves the current file and the
  // chosen paths as they were.
  if (answer.result != wxID_OK || answer.text.empty()) return false;

  {
    // The toolkit cannot tell where GTK really put the dialog: keep the
    // position that was asked for.
    tav_singleton_hold<tav_config> config;
    config->set_int(dialog_section, key_ + "posx", request.x);
    config->set_int(dialog_section, key_ + "posy", request.y);
  }
  // An answer without a path list still yields one entry, so front() below has something to
  // return.
  chosen_paths_ = answer.paths.empty() ? std::vector<std::string>{answer.text} : answer.paths;
  std::string path = chosen_paths_.front();
  // An open dialog returns files that exist; one without an extension is
  // taken as it is, or loading it would fail under a made-up name.
  if (!has_extension(path) && !(open && file_exists(path))) {
    // Takes what follows the first star: with "*.xml" the path "show" becomes "show.xml". A
    // wildcard without a star adds nothing.
    const size_t star = wildcard_.find('*');
    if (star != std::string::npos) path += wildcard_.substr(star + 1);
  }
  set_current_path(path);
  return true;
}

bool tav_filesaveable::save(bool overwrite_prompt) {
  // needs_dialog_ starts out true, so a path remembered from an earlier run is offered in the
  // dialog first and not written over at once.
  if (needs_dialog_ || !folder_exists(current_folder_)) {
    if (!run_file_dialog(false, overwrite_prompt)) return false;
  }
  if (!save_file(current_path())) return false;
  // Cleared only after a successful write, so a first save that fails asks again next time.
  needs_dialog_ = false;
  return true;
}

bool tav_filesaveable::save_as() {
  if (!run_file_dialog(false, true)) return false;
  return save_file(current_path());
}

bool tav_filesaveable::save_to_path(std::string& path) {
  // The last star counts here, and without one the whole wildcard serves as the extension.
  const size_t star = wildcard_.rfind('*');
  const std::string extension = star == std::string::npos ? wildcard_ : wildcard_.substr(star + 1);
  if (path.find(extension) == std::string::npos) path += extension;
  return save_file(path);
}

bool tav_filesaveable::load_from_path(const std::string& path) {
  // Taken before the path is replaced, since load_current needs it to go back after a failed load.
  const std::string previous = current_path();
  std::string folder, name;
  split_path(path, folder, name);
  if (folder_exists(folder)) {
    set_current_path(path);
    chosen_paths_ = {path};
  } else if (!run_file_dialog(true, false)) {
    return false;
  }
  return load_current(previous);
}

bool tav_filesaveable::load_with_dialog(bool choose_only) {
  const std::string previous = current_path();
  if (!run_file_dialog(true, false)) return false;
  // The picked path stays current without being loaded; the caller goes on from current_path() and
  // chosen_paths().
  if (choose_only) return true;
  return load_current(previous);
}

// A file that did not load must not become the current file: the next
// "Save" would write over it without asking.
bool tav_filesaveable::load_current(const std::string& previous) {
  // A copy, so that load_files still gets this choice if load_file changes chosen_paths_.
  const std::vector<std::string> paths = chosen_paths_;
  if (!load_file(current_path()) || !load_files(paths)) {
    set_current_path(previous);
    return false;
  }
  needs_dialog_ = false;
  return true;
}
