#pragma once
// Files that a reader finds either as they were or complete in their new
// form, never half-written: the data goes to a fresh temporary file in the
// destination's folder (so the rename cannot cross file systems), is flushed
// to the disk with fsync, and only then renamed over the destination. Any
// failure on the way leaves the old file untouched and removes the
// temporary one.
#include <cstdio>
#include <string>

// A file written in any order (seek, write) and published by commit().
class tav_atomic_file {
public:
  tav_atomic_file() = default;
  ~tav_atomic_file();  // abort() unless committed
  tav_atomic_file(const tav_atomic_file&) = delete;
  tav_atomic_file& operator=(const tav_atomic_file&) = delete;

  // Creates the temporary file "<path>.XXXXXX" with the given permissions;
  // false (and errno set) when it cannot be created.
  bool open(const std::string& path, unsigned mode = 0644);
  // The stream to write to; null unless open.
  std::FILE* stream() const { return file_; }
  // Flushes, fsyncs and closes the temporary file, renames it over the
  // destination and syncs the folder; false when any step failed, or when
  // fail() was called, and then nothing is changed.
  bool commit();
  // Closes and removes the temporary file.
  void abort();
  // Marks a write error the caller found itself; commit() then fails.
  void fail() { failed_ = true; }

  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  const std::string& temporary_path() const { return temporary_; }

private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string temporary_;
  bool failed_ = false;
};

// Replaces `path` with exactly `contents` in one step, as above.
bool tav_write_file_atomically(const std::string& path, const std::string& contents, unsigned mode = 0644);
