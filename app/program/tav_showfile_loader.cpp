/*
 * Takes one requested path, settles which file it means and hands it to the matching document. The
 * origin decides first: a network path is checked against the show folder, while an empty user
 * path is replaced by the configured default. The ending then picks a single set, the packed show
 * or a show file. Set files and the members of a show file share one routine, which looks up the
 * document in its slot and reports failures, so a result of false can still mean that part of a
 * show was loaded.
 */
#include <app/program/tav_showfile_loader.h>

#include <app/program/tav_showfile.h>
#include <app/tav_config.h>
#include <app/tav_errors.h>
#include <app/tav_singleton.h>
#include <editor/tav_showmember.h>
#include <platform/tav_paths.h>
#include <widgets/tav_filesaveable.h>

#include <wx/intl.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kMisc = "/windows/misc/";

void report(const std::string& text) { report_error(text.c_str()); }

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

bool is_regular_file(const std::string& path) {
  // The error_code overload does not throw; a missing or inaccessible file simply gives false.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

tav_show_slot slot_of(int member) {
  using m = tav_showfile_member;
  // Mapped by name, so the two enums need not share their numbering. A new member needs a case
  // here, or it would land in the set's slot.
  switch (static_cast<m>(member)) {
    case m::set: return tav_show_slot::set;
    case m::preload: return tav_show_slot::preload;
    case m::playlist: return tav_show_slot::playlist;
    case m::keystone: return tav_show_slot::keystone;
    case m::midi: return tav_show_slot::midi;
    case m::dmx: return tav_show_slot::dmx;
    case m::keyboard: return tav_show_slot::keyboard;
  }
  return tav_show_slot::set;
}

std::string file_name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

bool path_ends_with(const std::string& path, const char* ending) {
  const size_t length = std::strlen(ending);
  // The length is tested first because size() - length is unsigned and would wrap for a shorter
  // path.
  return path.size() >= length && path.compare(path.size() - length, length, ending) == 0;
}

tav_showfile_loader::tav_showfile_loader(tav_show_documents& documents, tav_filesaveable& packed)
    : documents_(documents), packed_(packed) {}

std::string tav_showfile_loader::network_show_folder() {
  tav_singleton_hold<tav_config> config;
  return config->get_string(kMisc, "showfolder", tav_paths::user_data_dir() + "/shows");
}

bool tav_showfile_loader::load(const std::string& requested, tav_load_origin origin) {
  std::string path = requested;
  if (origin == tav_load_origin::network) {
    // Rejected before the default show is considered, which is meant for the user origin.
    if (path.empty()) return false;
    const std::string folder = network_show_folder();
    // On success `path` becomes the resolved path, so the ending tests below and the load itself
    // work on the real target instead of the text that was sent.
    if (!path_inside_folder(requested, folder, &path)) {
      report("A show was asked for from the network outside the show folder " + folder + ": " + requested);
      return false;
    }
  } else if (path.empty()) {
    tav_singleton_hold<tav_config> config;
    path = config->get_string(kMisc, "defaultshowfile", "");
    if (path.empty()) return false;
  }
  // The endings do not overlap: "a.tvs" is a set and "a.tav" a packed show, while "a.tavshowfile"
  // ends in "ile" and falls through to the show file reader.
  if (path_ends_with(path, "tvs")) return load_set_file(path);
  if (path_ends_with(path, "tav")) return load_packed(path);
  return load_show(path);
}

bool tav_showfile_loader::load_set_file(const std::string& path) {
  return load_member(static_cast<int>(tav_showfile_member::set), path);
}

bool tav_showfile_loader::load_packed(const std::string& path) {
  // A missing file is reported here and does not reach the document.
  if (!is_regular_file(path)) {
    report("Could not open the show file " + path);
    return false;
  }
  return packed_.load_from_path(path);
}

bool tav_showfile_loader::load_show(const std::string& path) {
  t_showfile show;
  const tav_showfile_read read = read_showfile(path, &show);
  if (read == tav_showfile_read::unreadable) {
    report("Could not read the show file " + path);
    return false;
  }
  if (progress_) progress_->begin(file_name_of(path), tav_showfile_member_count);
  // A file without members still runs through the loop: all paths are empty, so the seven steps
  // are counted, nothing is loaded and the result is false.
  bool all_loaded = read == tav_showfile_read::ok;
  if (!all_loaded) report("The file " + path + " is no show file: it names no members");
  int done = 0;
  for (const tav_showfile_member member : showfile_load_order()) {
    // Counted before the empty test, so members left out also move the gauge and it ends at 7 of
    // 7.
    if (progress_) progress_->step(translated(showfile_member_info(member).progress_label), ++done);
    const std::string& stored = show[member];
    if (stored.empty()) continue;
    // One failed member turns the result false but does not stop the ones after it.
    if (!load_member(static_cast<int>(member), resolve_member_path(path, stored))) all_loaded = false;
  }
  if (progress_) progress_->end();
  return all_loaded;
}

bool tav_showfile_loader::load_member(int member, const std::string& path) {
  const t_showfile_member_info& info = showfile_member_info(static_cast<tav_showfile_member>(member));
  tav_show_member* document = documents_.member(slot_of(member));
  // An empty slot is logged instead of reported as an error, yet the show still counts as not
  // fully loaded.
  if (document == nullptr) {
    log_string(wxString::FromUTF8(std::string("The show's ") + info.progress_label + " file " + path +
                                  " was not loaded: this program has no such document yet"));
    return false;
  }
  if (!is_regular_file(path)) {
    report(std::string("Could not open the ") + info.progress_label + " file " + path);
    return false;
  }
  if (!document->load_member(path)) {
    report(std::string("Could not load the ") + info.progress_label + " file " + path);
    return false;
  }
  return true;
}
