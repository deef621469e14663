/*
 * Scope guards here change process-wide state (environment, working directory, file-size limit,
 * signal handling) in the constructor and put the earlier state back in the destructor. Guards of
 * the same kind must therefore nest, with the last one made destroyed first. The remaining helpers
 * read, write, list and copy files, and hand out one shared dialog script.
 */
#include <tests/support/tav_test_support.h>

#include <app/tav_dialog_seam.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tav_test {

temp_dir::temp_dir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the six X's in place, so the
  // string must be writable and afterwards holds the real folder name.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavtest-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

scoped_env::scoped_env(const char* name, const std::string& value) : name_(name) {
  // The old value is copied before setenv, which may invalidate getenv's pointer. had_value_ tells
  // a variable set to "" from one that was unset.
  if (const char* old = std::getenv(name)) {
    had_value_ = true;
    old_value_ = old;
  }
  setenv(name, value.c_str(), 1);
}

scoped_env::~scoped_env() {
  if (had_value_)
    setenv(name_.c_str(), old_value_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

scoped_cwd::scoped_cwd(const std::string& folder) {
  char here[4096];
  if (getcwd(here, sizeof here)) previous_ = here;
  if (chdir(folder.c_str()) != 0) ADD_FAILURE() << "cannot enter " << folder;
}

scoped_cwd::~scoped_cwd() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous_;
}

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, just as an empty folder does.
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

scoped_file_size_limit::scoped_file_size_limit(unsigned long bytes) {
  // This must come before the limit drops: by default SIGXFSZ ends the process, while ignoring it
  // lets the write fail with EFBIG.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  old_soft_limit_ = limit.rlim_cur;
  // Only the soft limit moves. The hard limit stays, so the destructor may raise the soft one
  // again without privileges.
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

scoped_file_size_limit::~scoped_file_size_limit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = old_soft_limit_;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, old_handler_);
}

tav_scripted_dialogs& dialogs() {
  static tav_scripted_dialogs scripted;
  return scripted;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void write_file(const std::string& path, const std::string& contents) {
  // A fresh installation has no config folder until the program first runs.
  const fs::path parent = fs::path(path).parent_path();
  // A bare file name has an empty parent path, which create_directories would reject by throwing.
  if (!parent.empty()) fs::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

bool file_exists(const std::string& path) { return fs::exists(path); }

std::string copy_resources_to(const std::string& folder) {
  const std::string target = folder + "/resources";
  // Without an overwrite option the copy throws if a file is already there, so use a new folder
  // for each copy.
  fs::copy(TAV_TEST_RESOURCES_DIR, target, fs::copy_options::recursive);
  return target;
}

}  // namespace tav_test
