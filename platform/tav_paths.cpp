/*
 * Builds each directory name from an environment variable first, then from the executable's
 * location or the user's home. The results are plain strings computed afresh on each call, and
 * make_dirs is the one function here that changes the disk.
 */
#include <platform/tav_paths.h>

#include <cerrno>
#include <cstdlib>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tav_paths {
namespace {

bool is_dir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string strip_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string home_dir() {
  std::string home = env("HOME");
  if (home.empty()) {
    if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
  }
  return home;
}

}  // namespace

std::string executable_dir() {
  char buffer[PATH_MAX];
  // readlink does not terminate the buffer, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string resources_dir() {
  const std::string from_env = env("TAVOSCOPE_RESOURCES");
  if (!from_env.empty()) return strip_trailing_slash(from_env);
  const std::string exe = executable_dir();
  const std::string beside = exe + "/resources";
  if (is_dir(beside)) return beside;
  return exe + "/../share/tavoscope";
}

std::string user_data_dir() {
  std::string base = env("XDG_DATA_HOME");
  if (base.empty()) base = home_dir() + "/.local/share";
  return strip_trailing_slash(base) + "/tavoscope";
}

std::string user_config_dir() {
  std::string base = env("XDG_CONFIG_HOME");
  if (base.empty() || base[0] != '/') base = home_dir() + "/.config";
  return normalized(base + "/tavoscope");
}

// Copies the non-empty segments other than "." and puts the slashes back itself: "a//./b/" splits
// into "a", "", ".", "b", "" and becomes "a/b".
std::string normalized(const std::string& path) {
  if (path.empty()) return path;
  const bool absolute = path[0] == '/';
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") {
      if (!out.empty() || absolute) out += '/';
      out += part;
    }
    start = slash + 1;
  }
  // Only slashes and dots were present: "/." gives "/" and "./" gives ".".
  if (out.empty()) return absolute ? "/" : ".";
  return out;
}

bool make_dirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  if (is_dir(path)) return true;
  const size_t slash = path.find_last_of('/');
  // The parent's result is ignored because mkdir below fails anyway without it. The slash > 0 test
  // ends the recursion at the root.
  if (slash != std::string::npos && slash > 0) make_dirs(path.substr(0, slash), mode);
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  // Another process may have made the folder since the first test, or a trailing slash made the
  // recursion create it; a plain file of that name still fails.
  return errno == EEXIST && is_dir(path);
}

}  // namespace tav_paths
