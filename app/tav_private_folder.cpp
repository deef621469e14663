/*
 * Makes and removes a temporary folder, and replaces files through a temporary sibling.
 * write_file_atomically ends in commit_temporary_file, so both share its sync, rename and cleanup.
 */
#include <app/tav_private_folder.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

tav_private_folder::tav_private_folder(const std::string& prefix) {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  // mkdtemp overwrites the six X characters in place, so it needs a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp creates the folder with mode 0700.
  if (mkdtemp(name.data()) != nullptr) path_ = name.data();
}

tav_private_folder::~tav_private_folder() {
  // An empty path means that no folder was made, so there is nothing to remove.
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(path_, error);
}

namespace {

bool sync_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  // close runs even after a failed fsync, so the descriptor does not leak.
  return ::close(fd) == 0 && synced;
}

}  // namespace

bool commit_temporary_file(const std::string& temporary, const std::string& path) {
  // Syncing comes first, so the rename never exposes content that is not yet on disk.
  if (sync_file(temporary) && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

bool write_file_atomically(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose writes out the buffered rest, so a full disk may show only here.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(temporary.c_str());
    return false;
  }
  return commit_temporary_file(temporary, path);
}
