/*
 * Reads and writes the XML list of a show's member files and works out where those files lie. One
 * static table, indexed by the member enum, supplies the attribute names for both directions, so
 * what is written can be read back. Stored paths are kept as they are; turning a relative one into
 * a usable path is a separate step for the caller, as is the check that a path lies inside a
 * folder.
 */
#include <app/program/tav_showfile.h>

#include <app/tav_private_folder.h>

#include <tinyxml.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kRoot = "tav_showfile";
constexpr const char* kMembers = "showfilemembers";
constexpr int kWriterVersion = 2610;

// The rows must stay in enum order, because the enum value is the index: playlist is 2 and finds
// "playlistfile". A changed attribute name would make existing show files read as empty for that
// member.
const t_showfile_member_info kInfo[tav_showfile_member_count] = {
    {"setfile", "Set", "Set File", "*.tvs", "Load Set", 6999},
    {"preloadfile", "Preload", "Preload File", "*.tavpreload", "Load Preload", 7001},
    {"playlistfile", "Playlist", "Playlist File", "*.tavplaylist", "Load Playlist", 7003},
    {"keystonefile", "Keystone", "Keystone File", "*.tavkeystone2", "Load Keystone", 7005},
    {"midifile", "Midi Map", "Midi Mapping", "*.midimappings", "Load Midi Map", 7007},
    {"dmxfile", "DMX Map", "DMX Mapping", "*.dmxmappings", "Load DMX Map", 7009},
    {"keyboardfile", "Keyboard Map", "Keyboard Mapping", "*.keyboardmappings", "Load Keyboard Map", 7011},
};

}  // namespace

const t_showfile_member_info& showfile_member_info(tav_showfile_member member) {
  return kInfo[static_cast<int>(member)];
}

const std::array<tav_showfile_member, tav_showfile_member_count>& showfile_load_order() {
  using m = tav_showfile_member;
  // Each member must appear once: the loader walks this list and expects it to fill the progress
  // range. Keystone and playlist are swapped against the enum order.
  static const std::array<m, tav_showfile_member_count> order = {
      m::set, m::preload, m::keystone, m::playlist, m::midi, m::dmx, m::keyboard};
  return order;
}

tav_showfile_read read_showfile(const std::string& path, t_showfile* show) {
  TiXmlDocument document;
  // On both failure results `show` is left untouched.
  if (!document.LoadFile(path.c_str())) return tav_showfile_read::unreadable;
  const TiXmlElement* root = document.FirstChildElement(kRoot);
  const TiXmlElement* members = root ? root->FirstChildElement(kMembers) : nullptr;
  if (members == nullptr) return tav_showfile_read::no_members;
  for (int i = 0; i < tav_showfile_member_count; ++i) {
    const char* value = members->Attribute(kInfo[i].attribute);
    // Attribute() gives null for a missing attribute, which a std::string must not be assigned
    // from.
    show->paths[i] = value ? value : "";
  }
  return tav_showfile_read::ok;
}

std::string showfile_target_path(const std::string& path) {
  return path.find("tavshowfile") == std::string::npos ? path + ".tavshowfile" : path;
}

bool write_showfile(const std::string& path, const t_showfile& show, std::string* written) {
  const std::string target = showfile_target_path(path);
  if (written) *written = target;
  TiXmlDocument document;
  auto* root = new TiXmlElement(kRoot);
  root->SetAttribute(kRoot, kWriterVersion);
  // The document owns linked nodes and deletes them, so the raw pointers need no delete here.
  document.LinkEndChild(root);
  auto* members = new TiXmlElement(kMembers);
  for (int i = 0; i < tav_showfile_member_count; ++i)
    members->SetAttribute(kInfo[i].attribute, show.paths[i]);
  root->LinkEndChild(members);
  // The text is rendered completely in memory first, so that the file can be replaced in one go.
  TiXmlPrinter printer;
  document.Accept(&printer);
  return write_file_atomically(target, printer.Str());
}

std::string resolve_member_path(const std::string& showfile_path, const std::string& member_path) {
  if (member_path.empty() || fs::path(member_path).is_absolute()) return member_path;
  std::error_code error;
  fs::path folder = fs::absolute(fs::path(showfile_path), error).parent_path();
  if (error) folder = fs::path(showfile_path).parent_path();
  // Works on the text alone: "../b/x.tvs" stored in "/shows/a/main.tavshowfile" becomes
  // "/shows/b/x.tvs", whether or not that file exists.
  return (folder / member_path).lexically_normal().string();
}

bool path_inside_folder(const std::string& path, const std::string& folder, std::string* resolved) {
  if (path.empty() || folder.empty()) return false;
  std::error_code error;
  // Both sides must be canonical before they are compared. The weak form also accepts paths whose
  // last parts do not exist.
  const fs::path base = fs::weakly_canonical(fs::absolute(fs::path(folder), error), error);
  if (error) return false;
  fs::path candidate = fs::path(path);
  if (candidate.is_relative()) candidate = base / candidate;
  candidate = fs::weakly_canonical(candidate, error);
  if (error) return false;
  // Component by component, so "/shows-old" is not taken for inside "/shows".
  auto b = base.begin();
  auto c = candidate.begin();
  for (; b != base.end(); ++b, ++c) {
    if (b->empty() && std::next(b) == base.end()) break;  // a trailing separator
    // With the folder "/shows", "../etc/x" has become "/etc/x" and fails at "etc" against "shows".
    // The folder itself counts as inside.
    if (c == candidate.end() || *b != *c) return false;
  }
  if (resolved) *resolved = candidate.string();
  return true;
}
