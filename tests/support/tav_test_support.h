#pragma once
// Helpers every test executable shares.
#include <string>
#include <vector>

class tav_scripted_dialogs;

namespace tav_test {

// A fresh folder under $TMPDIR, removed with everything in it at the end.
class temp_dir {
public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// Sets an environment variable for a scope and restores it afterwards.
class scoped_env {
public:
  scoped_env(const char* name, const std::string& value);
  ~scoped_env();
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

private:
  std::string name_;
  std::string old_value_;
  bool had_value_ = false;
};

// Makes `folder` the working directory for a scope and goes back afterwards
// (the crash marker and password record live in the working directory).
class scoped_cwd {
public:
  explicit scoped_cwd(const std::string& folder);
  ~scoped_cwd();
  scoped_cwd(const scoped_cwd&) = delete;
  scoped_cwd& operator=(const scoped_cwd&) = delete;

private:
  std::string previous_;
};

// The names in a folder, without "." and "..", sorted.
std::vector<std::string> folder_entries(const std::string& folder);

// Makes every write beyond `bytes` of a file fail (EFBIG) for a scope, to
// show what a full disk does to a write.
class scoped_file_size_limit {
public:
  explicit scoped_file_size_limit(unsigned long bytes);
  ~scoped_file_size_limit();
  scoped_file_size_limit(const scoped_file_size_limit&) = delete;
  scoped_file_size_limit& operator=(const scoped_file_size_limit&) = delete;

private:
  unsigned long old_soft_limit_ = 0;
  void (*old_handler_)(int) = nullptr;
};

// The scripted dialog seam the test main installs for the whole run.
tav_scripted_dialogs& dialogs();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);
bool file_exists(const std::string& path);

// Copies the build's resources into a folder of its own so a test may change
// them; returns the copy's path.
std::string copy_resources_to(const std::string& folder);

}  // namespace tav_test
