#pragma once
// The show file (".tavshowfile"): an XML document naming the files of one
// show's documents. It stores nothing but their paths:
//
//   <tav_showfile tav_showfile="2610">
//     <showfilemembers setfile=".." preloadfile=".." playlistfile=".."
//       keystonefile=".." midifile=".." dmxfile=".." keyboardfile=".."/>
//   </tav_showfile>
//
// All seven attributes are always written, empty for a member left out.
// A relative member path is taken relative to the show file's folder, so a
// show folder can move as a whole.
#include <array>
#include <string>

// The members in the file's attribute order (also the dialog's row order).
enum class tav_showfile_member : int { set = 0, preload, playlist, keystone, midi, dmx, keyboard };
constexpr int tav_showfile_member_count = 7;

struct t_showfile_member_info {
  const char* attribute;       // "setfile"
  const char* progress_label;  // "Set"
  const char* row_label;       // "Set File"
  const char* wildcard;        // "*.tvs"
  const char* browse_message;  // "Load Set"
  int browse_button_id;        // 6999
};

const t_showfile_member_info& showfile_member_info(tav_showfile_member member);

// The order in which a show is loaded: the keystone before the playlist.
const std::array<tav_showfile_member, tav_showfile_member_count>& showfile_load_order();

struct t_showfile {
  std::array<std::string, tav_showfile_member_count> paths;
  std::string& operator[](tav_showfile_member member) { return paths[static_cast<int>(member)]; }
  const std::string& operator[](tav_showfile_member member) const { return paths[static_cast<int>(member)]; }
};

enum class tav_showfile_read {
  ok,
  unreadable,  // cannot be opened or is no well-formed XML
  no_members,  // no "tav_showfile" root or no "showfilemembers" under it
};

// Reads the file; a missing attribute reads as empty.
tav_showfile_read read_showfile(const std::string& path, t_showfile* show);

// The path a show file is written to: ".tavshowfile" appended unless the
// text "tavshowfile" occurs in the path.
std::string showfile_target_path(const std::string& path);

// Writes the show file to showfile_target_path(path), atomically: false
// leaves a file already there unchanged. `written` receives the path used.
bool write_showfile(const std::string& path, const t_showfile& show, std::string* written = nullptr);

// A member's path as stored, made absolute against the show file's folder
// when it is relative. Empty stays empty.
std::string resolve_member_path(const std::string& showfile_path, const std::string& member_path);

// True when `path` (relative ones taken against `folder`) names a place
// inside `folder` after every ".." and symbolic link is resolved. `resolved`
// receives the resolved path. An empty path or folder is never inside.
bool path_inside_folder(const std::string& path, const std::string& folder, std::string* resolved);
