// The kind table of the global media cache and the path rules of names.
#include <media/tav_cached_media.h>
#include <media/tav_globalmediacache.h>
#include <wx/filename.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {
// The one lock guards every member. Callbacks are copied out under it and called after it is
// released.
struct t_kind_table {
  std::mutex lock;
  std::vector<t_media_kind> kinds;  // by claim order
  t_capture_kind capture;
  t_bridge_opener bridges;
  std::vector<std::string> media_folders;
  std::function<void()> orphaned_decoders;
};

t_kind_table& table() {
  static t_kind_table kinds;
  return kinds;
}

// Works byte by byte; the unsigned char parameter matters because std::tolower is undefined for
// negative values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The closing separator keeps folder "/clips" from matching "/clips2/a.avi" in the prefix test of
// inside_media_folders.
std::string with_separator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}
}  // namespace

// An entry replaces an earlier one only if both kind and claim order match, so one kind may be
// listed under several orders.
void tav_globalmediacache::register_media_kind(const t_media_kind& kind) {
  std::lock_guard<std::mutex> guard(table().lock);
  std::vector<t_media_kind>& kinds = table().kinds;
  kinds.erase(std::remove_if(kinds.begin(), kinds.end(),
                             [&](const t_media_kind& k) {
                               return k.kind == kind.kind && k.claim_order == kind.claim_order;
                             }),
              kinds.end());
  kinds.push_back(kind);
  // The sort is stable, so entries of equal claim order stay in the order they were registered,
  // and a replaced entry moves behind its equals.
  std::stable_sort(kinds.begin(), kinds.end(), [](const t_media_kind& a, const t_media_kind& b) {
    return a.claim_order < b.claim_order;
  });
}

void tav_globalmediacache::register_capture_kind(const t_capture_kind& kind) {
  std::lock_guard<std::mutex> guard(table().lock);
  table().capture = kind;
}

void tav_globalmediacache::register_bridge_kind(const t_bridge_opener& opener) {
  std::lock_guard<std::mutex> guard(table().lock);
  table().bridges = opener;
}

void tav_globalmediacache::set_orphaned_decoders_hook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(table().lock);
  table().orphaned_decoders = std::move(hook);
}

// The hook runs on a copy without the lock. The mutex is not recursive, so a hook that called any
// function of this table would otherwise deadlock.
void clear_orphaned_decoders() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(table().lock);
    hook = table().orphaned_decoders;
  }
  if (hook) hook();
}

// Resets the kinds and hooks but leaves the media folders as they are.
void tav_globalmediacache::clear_media_kinds() {
  std::lock_guard<std::mutex> guard(table().lock);
  table().kinds.clear();
  table().orphaned_decoders = nullptr;
  table().capture = t_capture_kind();
  table().bridges = nullptr;
}

std::vector<t_media_kind> tav_globalmediacache::registered_media_kinds() {
  std::lock_guard<std::mutex> guard(table().lock);
  return table().kinds;
}

// Capture and bridge openers, read by the live-input code.
t_capture_kind registered_capture_kind() {
  std::lock_guard<std::mutex> guard(table().lock);
  return table().capture;
}

t_bridge_opener registered_bridge_opener() {
  std::lock_guard<std::mutex> guard(table().lock);
  return table().bridges;
}

// Walks a copy of the table, so the claim callbacks run unlocked. The first entry in claim order
// that claims the path wins, and an entry without a callback is passed over.
int tav_globalmediacache::media_kind_of(const std::string& path) {
  if (path.empty()) return media_file_none;
  for (const t_media_kind& kind : registered_media_kinds())
    if (kind.claims && kind.claims(path)) return kind.kind;
  return media_file_none;
}

// Relative names are resolved against the current directory and dots are folded:
// "/proj/a/../b.avi" becomes "/proj/b.avi".
std::string tav_globalmediacache::normalise_path(const std::string& name) {
  wxFileName path(wxString::FromUTF8(name));
  path.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT);
  return std::string(path.GetFullPath().utf8_str());
}

// Replaces the whole list. The folders are normalised before the lock is taken and get the form
// that inside_media_folders compares with.
void tav_globalmediacache::set_media_folders(const std::vector<std::string>& folders) {
  std::vector<std::string> normalised;
  for (const std::string& folder : folders)
    if (!folder.empty()) normalised.push_back(with_separator(normalise_path(folder)));
  std::lock_guard<std::mutex> guard(table().lock);
  table().media_folders = normalised;
}

// A byte-wise prefix test, so the caller must pass a path from normalise_path. The folder itself
// does not count as inside, because the path has to be longer than the prefix.
bool tav_globalmediacache::inside_media_folders(const std::string& normalised_path) {
  std::lock_guard<std::mutex> guard(table().lock);
  for (const std::string& folder : table().media_folders)
    if (normalised_path.size() > folder.size() && normalised_path.compare(0, folder.size(), folder) == 0)
      return true;
  return false;
}

// Compares only the parsed name parts, ignoring case as far as lower() folds it, and reduces the
// result to -1, 0 or 1.
int tav_globalmediacache::compare_media_names(const std::string& a, const std::string& b) {
  const std::string left = lower(t_media_path::parse(a).name);
  const std::string right = lower(t_media_path::parse(b).name);
  return left.compare(right) < 0 ? -1 : (left == right ? 0 : 1);
}
