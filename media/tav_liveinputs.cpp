// Two services at the edges of opening media: replacement folders for
// files that moved, and the live inputs (bridges, capture devices) opened
// when the cache is built. Main thread.
#include <app/tav_config.h>
#include <app/tav_dialog_seam.h>
#include <app/tav_errors.h>
#include <app/tav_sysutils.h>
#include <media/tav_cached_media.h>
#include <media/tav_globalmediacache.h>
#include <sys/stat.h>
#include <widgets/tav_dropdown.h>
#include <wx/defs.h>
#include <wx/intl.h>

#include <map>

t_capture_kind registered_capture_kind();
t_bridge_opener registered_bridge_opener();

namespace {
std::map<std::string, std::string>& replacement_folders() {
  static std::map<std::string, std::string> folders;
  return folders;
}

// True for anything stat() can reach, a directory included; a failure of any kind, such as a
// folder that may not be searched, counts as not there.
bool file_exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// The size test keeps the root: "/clips//" becomes "/clips", but "/" stays "/".
std::string without_separator(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Names without an extension (device names, "New Text") are never looked
// for; a path that climbs above its start always counts as missing.
bool is_missing(const std::string& name) {
  // Tested before the extension, so a climbing path is missing even if it has no extension or the
  // file exists.
  if (!relative_path_stays_inside(wxString::FromUTF8(name))) return true;
  const t_media_path path = t_media_path::parse(name);
  if (name.empty() || !path.has_extension) return false;
  return !file_exists(name);
}
}  // namespace

// After this, the next missing file of a folder leads to the dialog again.
void tav_globalmediacache::clear_replacement_folders() { replacement_folders().clear(); }

// Returns true only when `name` now holds a path that exists; on every false return it is left as
// it was. Off the main thread it gives up at once, as the folder map has no lock and a dialog may
// follow.
bool tav_globalmediacache::find_alternative_path(std::string& name) {
  if (!is_missing(name) || !on_main_thread()) return false;
  {
    // The inner block lets go of the config before the dialog can run.
    tav_singleton_hold<tav_config> config;
    if (!config->get_bool("/media/general/", "check_and_ask_for_alternative_path", false)) return false;
  }
  const t_media_path path = t_media_path::parse(name);
  const std::string folder = without_separator(path.folder);
  const std::string file = path.full_name();
  // One answer serves a whole folder: once "/old" maps to "/new", a missing "/old/a.mov" becomes
  // "/new/a.mov" without a question if that file exists. If it doesn't, the dialog comes up and a
  // good answer overwrites the entry.
  const auto known = replacement_folders().find(folder);
  if (known != replacement_folders().end()) {
    const std::string candidate = known->second + "/" + file;
    if (file_exists(candidate)) {
      name = candidate;
      return true;
    }
  }
  t_dialog_request request;
  request.kind = tav_dialog_kind::directory;
  request.message = (wxGetTranslation("Replacement path for") + " ").ToStdString() + file;
  request.title = request.message;
  request.default_dir = folder;
  const t_dialog_answer answer = dialog_seam().ask(request);
  if (answer.result != wxID_OK || answer.text.empty()) return false;
  const std::string chosen = without_separator(answer.text);
  // A folder that lacks the file is not remembered, so a wrong choice can't redirect later files.
  if (!file_exists(chosen + "/" + file)) return false;
  replacement_folders()[folder] = chosen;
  name = chosen + "/" + file;
  return true;
}

bool tav_globalmediacache::live_device_is_known(const std::string& device) {
  if (device == "Tavoscope_01") return true;
  std::string key = device;
  tav_singleton_hold<tav_config> config;
  // A device with no stored state reads as "unknown" and so is not known.
  return config->get_string("/media/live/" + tav_config::sanitize_key(key), "opening_state", "unknown") ==
         "known";
}

bool tav_globalmediacache::open_live_device(const std::string& device) {
  // A device already registered counts as success and is not opened twice.
  if (find_media(device) != nullptr) return true;
  const t_capture_kind capture = registered_capture_kind();
  if (!capture.create) return false;
  try {
    std::unique_ptr<tav_cached_media> media = capture.create();
    if (!media) return false;
    if (!media->open(device)) {
      // The media is destroyed on return, so its error text is copied into the report first.
      std::string text = "not opening " + device + " ";
      if (!media->error_text.empty()) text += " / " + media->error_text;
      report_error(text.c_str());
      return false;
    }
    // Taken before the move below empties `media`. The lists hold this key, which comes from the
    // opened media and not from the `device` argument.
    const std::string key = media->source_file.full_path();
    register_media(key, std::shared_ptr<tav_cached_media>(std::move(media)));
    all_names.push_back(key);
    live_names.push_back(key);
    std::sort(live_names.begin(), live_names.end(),
              [](const std::string& a, const std::string& b) { return compare_media_names(a, b) < 0; });
    // Runs after both name lists are complete, so whatever is refreshed finds the new device in
    // them.
    refresh_all_choice2();
    if (lists_hook()) lists_hook()();
    return true;
  } catch (...) {
    // Exceptions end here as a plain false, so one failing device doesn't stop the loop in
    // open_capture_devices().
    report_error(("Serious problems opening live device " + device).c_str());
    return false;
  }
}

void tav_globalmediacache::open_bridges() {
  const t_bridge_opener opener = registered_bridge_opener();
  if (!opener) return;
  int count = 0;
  {
    tav_singleton_hold<tav_config> config;
    count = config->get_int("/media/jitter_bridges/", "open", 0);
  }
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<tav_cached_media> bridge = opener(i);
    // A slot that yields no bridge is skipped, and the later ones are still tried.
    if (!bridge) continue;
    const std::string key = bridge->source_file.full_path();
    register_media(key, std::shared_ptr<tav_cached_media>(std::move(bridge)));
    all_names.push_back(key);
    // Appended unsorted; the next successful open_live_device() sorts the bridges in with the
    // devices.
    live_names.push_back(key);
  }
}

void tav_globalmediacache::open_capture_devices() {
  bool open = true, ignore_unknown = true;
  {
    tav_singleton_hold<tav_config> config;
    open = config->get_bool("/media/live/", "open", true);
    ignore_unknown = config->get_bool("/media/live/", "ignoreunknown", true);
  }
  const t_capture_kind capture = registered_capture_kind();
  if (!open || !capture.list_devices) return;
  try {
    capture_devices = capture.list_devices();
    // With the default settings only devices stored as known are opened, though `capture_devices`
    // keeps the full list.
    for (const std::string& device : capture_devices)
      if (!ignore_unknown || live_device_is_known(device)) open_live_device(device);
    open_live_device("Tavoscope_01");
  } catch (...) {
    report_error("Serious problems opening live devices");
  }
}
