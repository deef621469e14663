#pragma once
// The directory of the show document last saved or loaded, and the two
// conversions of stored media paths: relative to it when saving, joined
// with it again when loading, so that a show moved together with its media
// keeps working. Paths are UTF-8; "." and ".." are normalised.
#include <string>

class tav_docdir {
public:
  // Empty until a show document was saved or loaded.
  static void set_document_dir(const std::string& directory);
  static const std::string& document_dir();

  // The joined path when it stays inside the directory and names an
  // existing file; else the stored path unchanged.
  static std::string resolve_relative_path(const std::string& stored);
  // The path relative to the directory when the file exists (with ".."
  // where needed); else unchanged.
  static std::string make_path_relative(const std::string& path);
};
