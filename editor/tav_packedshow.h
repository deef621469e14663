#pragma once
// The packed show file ("*.tav"): a ZIP archive holding every document of
// the show, each as the complete file its own save writes, under the entry
// name "tav_saved" + the document's extension, in packing order. There is
// no index: a reader finds members by name, and a member without entry is
// left as it is.
//
// Saving is atomic: members are saved into a private temporary folder, each
// result checked, the archive is written as "<target>.tmp" and renamed over
// the target; a failure leaves the previous file as it was. Loading checks
// the whole archive and extracts every member into a private temporary
// folder before the first document changes; entry names are never used as
// paths. The document folder for relative media paths is set to the show's
// folder. Main thread only.
#include <string>
#include <vector>

class tav_show_member;

class tav_packedshow {
public:
  // "tav_saved" + extension ("tav_saved.tvs").
  static std::string entry_name(const tav_show_member& member);

  // Failures are reported; false leaves an existing target unchanged.
  static bool save(const std::string& target, const std::vector<tav_show_member*>& members);

  // False, with a report, for a file that is no packed show (nothing is
  // changed then), a damaged archive (nothing changed either) and a member
  // that fails to load: "Could not load file, please restart"; the members
  // before it are then replaced, those after it are not loaded.
  static bool load(const std::string& file, const std::vector<tav_show_member*>& members);

  // An entry larger than this is taken for a damaged or hostile archive.
  static constexpr unsigned long long max_entry_bytes = 1ull << 30;
};
