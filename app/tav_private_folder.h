#pragma once
// A folder of our own in the system's temporary folder (mode 0700, a
// name nobody can guess), removed with everything in it when the object
// goes. Files passing through a temporary place (show members on their way
// into or out of an archive) go here, never under fixed names into the
// shared temporary folder, where another user could plant or read them.
#include <string>

class tav_private_folder {
public:
  // `prefix` starts the folder's name; ok() tells whether it was made.
  explicit tav_private_folder(const std::string& prefix);
  ~tav_private_folder();
  tav_private_folder(const tav_private_folder&) = delete;
  tav_private_folder& operator=(const tav_private_folder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // The folder, "/" and the name.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// Writes a file so that readers see either its old or its new content:
// the bytes go to "<path>.tmp", are flushed to disk and renamed over the
// path. False (and no "<path>.tmp" left) when any step fails.
bool write_file_atomically(const std::string& path, const std::string& bytes);
// Makes "<path>.tmp" durable and renames it over the path; removes it on
// failure. For writers that produce the temporary file themselves.
bool commit_temporary_file(const std::string& temporary, const std::string& path);
