/*
 * Loads an effect from a ZIP archive in one pass over its entries: pictures are written to the
 * texture folder as they come, and the first matching source is kept in memory. load() then hands
 * that source to parse_source and marks the pack loaded only if parsing succeeds. Until then each
 * call to load() unpacks everything again from the remembered path.
 */
#include <app/tav_errors.h>
#include <compositing/tav_fxpack.h>
#include <fcntl.h>
#include <unistd.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <memory>

tav_fxpack::tav_fxpack(const std::string& effect_name) { name = effect_name; }

bool tav_fxpack::load_from(const std::string& pack_path) {
  pack_path_ = pack_path;
  return load();
}

namespace {

// A member's base name, or "" for folders and names that climb out.
std::string member_file(const std::string& entry, const std::string& folder) {
  if (entry.compare(0, folder.size(), folder) != 0) return std::string();
  std::string file = entry.substr(folder.size());
  // The result is appended to a folder path, so it must be a plain name: "textures/a.png" gives
  // "a.png", while "textures/x/a.png" and "textures/.." give "".
  if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..")
    return std::string();
  return file;
}

bool read_member(wxZipInputStream& zip, std::string& bytes) {
  char block[4096];
  bytes.clear();
  while (!zip.Eof()) {
    zip.Read(block, sizeof block);
    const size_t got = zip.LastRead();
    if (got == 0) break;
    bytes.append(block, got);
    // Checked after each block, so memory use passes the limit by at most one block of 4096 bytes;
    // a member of exactly the limit is accepted.
    if (bytes.size() > tav_fxpack::max_member_bytes) return false;
  }
  return true;
}

// A fresh file of its own in the private folder: an old copy is replaced,
// never written through (it could be a link placed there).
bool write_private_file(const std::string& path, const std::string& bytes) {
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    // write() may take only part of the data, so the loop continues from what was accepted.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // close() comes first in the test so that the descriptor is released even after a short write.
  return close(fd) == 0 && done == bytes.size();
}

}  // namespace

bool tav_fxpack::unpack(std::string& source, std::string& error) {
  wxFFileInputStream file(wxString::FromUTF8(pack_path_.c_str()));
  if (!file.IsOk()) return false;
  wxLogNull quiet;  // a damaged archive is reported below, not by wx
  wxZipInputStream zip(file);
  const std::string folder = texture_folder();
  bool found_source = false;
  for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry; entry.reset(zip.GetNextEntry())) {
    if (entry->IsDir()) continue;
    const std::string path = entry->GetName(wxPATH_UNIX).ToStdString();
    std::string bytes;
    if (const std::string file_name = member_file(path, "textures/"); !file_name.empty()) {
      // A picture that is too large or cannot be written is left out, and unpacking goes on.
      if (read_member(zip, bytes)) write_private_file(folder + name + file_name, bytes);
    } else if (!found_source && path.compare(0, 8, "effects/") == 0 && path.size() > 12 &&
               path.compare(path.size() - 4, 4, ".tvf") == 0) {
      // The prefix and suffix take 12 characters together, so "effects/a.tvf" with 13 qualifies
      // and "effects/.tvf" does not.
      if (!read_member(zip, bytes)) {
        error = "effect source too large in effect pack ";
        return false;
      }
      source = bytes;
      found_source = true;
    }
  }
  // The walk goes on after the source is found, because pictures may follow it in the archive.
  return found_source;
}

bool tav_fxpack::load() {
  if (loaded_) return true;
  std::string source, error;
  if (!unpack(source, error)) {
    // An empty error means that no source was found or the archive could not be opened; both get
    // the same message.
    report_error(
        (error.empty() ? "No shader source in effect pack " + pack_path_ : error + pack_path_).c_str());
    return false;
  }
  error.clear();
  if (parse_source(source, error)) {
    for (const std::string& note : notes) report_error(note.c_str());
    loaded_ = true;
    return true;
  }
  if (!error.empty()) report_error((error + pack_path_).c_str());
  return false;
}
