/*
 * Data is written to a temporary file beside the destination and takes its name only by the rename
 * in commit(). Calls run open(), writes to stream(), then commit() or abort(); a null file_ means
 * closed, so the destructor's abort() does nothing after a commit.
 */
#include <platform/tav_atomic_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The rename reaches the disk only with its folder; a lost folder sync
// costs the new name after a power cut, never the old file, so a failure
// here is not reported.
void sync_folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "a.txt" gives ".", "/a.txt" gives "/" and "/d/a.txt" gives "/d".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

tav_atomic_file::~tav_atomic_file() { abort(); }

bool tav_atomic_file::open(const std::string& path, unsigned mode) {
  abort();
  path_ = path;
  failed_ = false;
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp creates the file for its owner only, so the mode is set explicitly; a failure
  // surfaces in commit().
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) failed_ = true;
  file_ = ::fdopen(fd, "w+b");
  if (file_ == nullptr) {
    // Kept because close and unlink may overwrite errno.
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    errno = error;
    return false;
  }
  temporary_ = temporary;
  return true;
}

bool tav_atomic_file::commit() {
  if (file_ == nullptr) return false;
  // The stdio buffer must be flushed first, as fsync covers only what the kernel already has.
  bool ok = !failed_ && std::fflush(file_) == 0 && !std::ferror(file_);
  ok = ok && ::fsync(::fileno(file_)) == 0;
  // fclose stands on the left so that it runs even after an earlier failure.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  ok = ok && std::rename(temporary_.c_str(), path_.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    errno = error;
  } else {
    sync_folder_of(path_);
  }
  temporary_.clear();
  return ok;
}

void tav_atomic_file::abort() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool tav_write_file_atomically(const std::string& path, const std::string& contents, unsigned mode) {
  tav_atomic_file file;
  if (!file.open(path, mode)) return false;
  if (!contents.empty() && std::fwrite(contents.data(), 1, contents.size(), file.stream()) != contents.size())
    file.fail();
  return file.commit();
}
