/*
 * Holds one process-wide directory string and converts paths against it in both directions. Each
 * conversion returns its input unchanged when a check fails, so callers get a path and no error.
 * Until the directory is set, both conversions do nothing.
 */
#include <editor/tav_docdir.h>

#include <filesystem>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string& directory() {
  static std::string dir;
  return dir;
}

// ".." taken left to right never climbs above the start.
bool stays_inside(const std::string& path) {
  std::stringstream tokens(path);
  std::string token;
  int depth = 0;
  while (std::getline(tokens, token, '/')) {
    if (token.empty() || token == ".") continue;
    // For "a/../../b" the depth runs 1, 0, -1, and the path is refused.
    depth += token == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

bool is_file(const fs::path& path) {
  // The error_code overload turns a failed query into false instead of an exception.
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

void tav_docdir::set_document_dir(const std::string& dir) { directory() = dir; }
const std::string& tav_docdir::document_dir() { return directory(); }

std::string tav_docdir::resolve_relative_path(const std::string& stored) {
  if (stored.empty() || directory().empty() || fs::path(stored).is_absolute()) return stored;
  if (!stays_inside(stored)) return stored;
  const fs::path candidate = (fs::path(directory()) / fs::path(stored)).lexically_normal();
  if (!is_file(candidate)) return stored;
  return candidate.string();
}

std::string tav_docdir::make_path_relative(const std::string& path) {
  if (path.empty() || directory().empty() || !is_file(path)) return path;
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(path), error).lexically_normal();
  if (error) return path;
  const fs::path base = fs::absolute(fs::path(directory()), error).lexically_normal();
  if (error) return path;
  const fs::path relative = absolute.lexically_relative(base);
  // An empty result means no relative form exists, as between two Windows drives; the input is
  // kept.
  return relative.empty() ? path : relative.string();
}
