/*
 * Packs a list of show documents into one ZIP file and unpacks it again, with a private temporary
 * folder between the two. On saving, each document writes its own file, these are packed beside
 * the target, and the result then takes the target's place. On loading, the archive is unpacked to
 * its end before the first document reads its file. An entry and its document are linked only by
 * the name built from the document's extension, so extensions within one list have to differ.
 */
#include <editor/tav_packedshow.h>

#include <app/tav_errors.h>
#include <app/tav_private_folder.h>
#include <editor/tav_docdir.h>
#include <editor/tav_showmember.h>

#include <wx/datetime.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryPrefix = "tav_saved";
constexpr size_t kBlockBytes = 4096;

void report(const std::string& text) { report_error(text.c_str()); }

std::string folder_of(const std::string& file) {
  // The error_code overload does not throw on a failed lookup; the path is then used as given.
  // With /shows as working directory, "a.tav" becomes "/shows/a.tav" and yields "/shows".
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(file), error);
  return (error ? fs::path(file) : absolute).parent_path().string();
}

bool is_regular_file(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// ---- Saving ----------------------------------------------------------------

// The toolkit's streams log their own errors; what failed is reported once,
// in the operator's terms, by the caller.
bool copy_into_entry(wxZipOutputStream& zip, const std::string& entry, const std::string& source) {
  wxLogNull quiet;
  wxFFileInputStream in(wxString::FromUTF8(source), "rb");
  if (!in.IsOk()) return false;
  // The zip stream takes ownership of the new entry, so it is not deleted here.
  if (!zip.PutNextEntry(new wxZipEntry(wxString::FromUTF8(entry), wxDateTime::Now()))) return false;
  char block[kBlockBytes];
  while (true) {
    in.Read(block, sizeof block);
    // The amount read comes from LastRead, as blocks may be short: 10000 bytes arrive as 4096,
    // 4096 and 1808, then 0 ends the loop.
    const size_t count = in.LastRead();
    if (count == 0) break;
    zip.Write(block, count);
    if (zip.LastWrite() != count) return false;
  }
  // A zero count ends the loop after a read error too; only wxSTREAM_EOF shows that the source was
  // copied whole.
  return in.GetLastError() == wxSTREAM_EOF && zip.CloseEntry();
}

// Every member into the folder; the first that fails ends the save.
bool save_members(const tav_private_folder& folder, const std::vector<tav_show_member*>& members) {
  for (tav_show_member* member : members) {
    const std::string path = folder.file(tav_packedshow::entry_name(*member));
    // A member that claims success must also have left a regular file, because write_archive opens
    // it next.
    if (!member->save_member(path) || !is_regular_file(path)) {
      report("Could not save the show: the " + member->member_name() + " could not be saved");
      return false;
    }
  }
  return true;
}

bool write_archive(const std::string& archive, const tav_private_folder& folder,
                   const std::vector<tav_show_member*>& members) {
  wxLogNull quiet;
  wxFFileOutputStream out(wxString::FromUTF8(archive), "w+b");
  if (!out.IsOk()) return false;
  bool ok = true;
  {
    // The inner block destroys the zip stream before the file stream beneath it is closed.
    wxZipOutputStream zip(out, -1);
    for (tav_show_member* member : members) {
      const std::string entry = tav_packedshow::entry_name(*member);
      if (!copy_into_entry(zip, entry, folder.file(entry))) {
        ok = false;
        break;
      }
    }
    // Close writes the archive's directory. It stands left of && so that it runs even when a
    // member has failed; the same order closes the file below.
    ok = zip.Close() && ok;
  }
  return out.Close() && ok;
}

// ---- Loading ---------------------------------------------------------------

bool starts_like_zip(const std::string& file) {
  FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) return false;
  unsigned char magic[4] = {0, 0, 0, 0};
  const size_t count = std::fread(magic, 1, sizeof magic, in);
  std::fclose(in);
  // A file shorter than four bytes fails, and so does a ZIP without entries, which starts with a
  // different signature.
  return count == 4 && std::memcmp(magic, "PK\x03\x04", 4) == 0;
}

enum class extract_result { ok, failed };

// Copies the current entry's data into the file; checks the entry's size
// limit and, at its end, the stream's checksum test.
extract_result extract_entry(wxZipInputStream& zip, const std::string& destination) {
  FILE* out = std::fopen(destination.c_str(), "wb");
  if (out == nullptr) return extract_result::failed;
  char block[kBlockBytes];
  unsigned long long total = 0;
  bool ok = true;
  while (ok) {
    zip.Read(block, sizeof block);
    const size_t count = zip.LastRead();
    if (count == 0) break;
    total += count;
    // The limit applies to the bytes really unpacked and is tested before they are written:
    // exactly 1 << 30 bytes pass, one more fails.
    ok = total <= tav_packedshow::max_entry_bytes && std::fwrite(block, 1, count, out) == count;
  }
  // fclose comes first so that the file is closed in every case and a failed flush of buffered
  // data counts as a failure.
  ok = std::fclose(out) == 0 && ok && zip.GetLastError() == wxSTREAM_EOF;
  return ok ? extract_result::ok : extract_result::failed;
}

const tav_show_member* member_for_entry(const std::string& name,
                                        const std::vector<tav_show_member*>& members) {
  for (const tav_show_member* member : members)
    if (tav_packedshow::entry_name(*member) == name) return member;
  return nullptr;
}

// Extracts every entry that belongs to a member into the folder, under the
// member's own entry name. `found` lists the members that had an entry;
// `any_show_entry` tells whether the archive held any "tav_saved" entry at
// all. False when the archive cannot be read to its end.
bool extract_members(const std::string& file, const tav_private_folder& folder,
                     const std::vector<tav_show_member*>& members, std::vector<const tav_show_member*>& found,
                     bool& any_show_entry) {
  wxLogNull quiet;
  wxFFileInputStream in(wxString::FromUTF8(file), "rb");
  if (!in.IsOk()) return false;
  wxZipInputStream zip(in);
  if (!zip.IsOk()) return false;
  while (true) {
    // A null entry means either the end of the archive or a read error; the GetLastError test
    // after the loop tells them apart.
    std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry());
    if (!entry) break;
    const std::string name = entry->GetName(wxPATH_UNIX).utf8_string();
    // Set before the member lookup, so an archive holding only entries of unlisted documents still
    // counts as a show and loads without changing anything.
    if (name.rfind(kEntryPrefix, 0) == 0) any_show_entry = true;
    const tav_show_member* member = member_for_entry(name, members);
    // A second entry of the same name is ignored: the first one counts.
    if (member == nullptr || std::find(found.begin(), found.end(), member) != found.end()) continue;
    // Here `name` equals the member's own entry name, so the path never comes from a foreign
    // entry.
    if (extract_entry(zip, folder.file(name)) != extract_result::ok) return false;
    found.push_back(member);
  }
  return zip.GetLastError() == wxSTREAM_EOF;
}

}  // namespace

std::string tav_packedshow::entry_name(const tav_show_member& member) {
  return kEntryPrefix + member.member_extension();
}

bool tav_packedshow::save(const std::string& target, const std::vector<tav_show_member*>& members) {
  // Members store their media paths relative to the show's folder.
  tav_docdir::set_document_dir(folder_of(target));
  tav_private_folder folder("tav_show_save_");
  if (!folder.ok()) {
    report("Could not save the show " + target + ": no temporary folder");
    return false;
  }
  // save_members has already reported the failure, naming the member.
  if (!save_members(folder, members)) return false;
  const std::string temporary = target + ".tmp";
  if (!write_archive(temporary, folder, members)) {
    std::remove(temporary.c_str());
    report("Could not write the show file " + target);
    return false;
  }
  if (!commit_temporary_file(temporary, target)) {
    report("Could not write the show file " + target);
    return false;
  }
  return true;
}

bool tav_packedshow::load(const std::string& file, const std::vector<tav_show_member*>& members) {
  if (!is_regular_file(file)) {
    report("Could not open the show file " + file);
    return false;
  }
  // Tested before the archive is opened, so a foreign file is reported as no show, while one that
  // starts correctly and breaks off is reported as damaged.
  if (!starts_like_zip(file)) {
    report("The file " + file + " is not a packed show file");
    return false;
  }
  tav_private_folder folder("tav_show_load_");
  if (!folder.ok()) {
    report("Could not load the show " + file + ": no temporary folder");
    return false;
  }
  std::vector<const tav_show_member*> found;
  bool any_show_entry = false;
  if (!extract_members(file, folder, members, found, any_show_entry)) {
    report("The show file " + file + " is damaged");
    return false;
  }
  if (!any_show_entry) {
    report("The file " + file + " is not a packed show file");
    return false;
  }
  // Set only once the archive has proved readable, and before the first load_member, since media
  // paths are relative to this folder.
  tav_docdir::set_document_dir(folder_of(file));
  for (tav_show_member* member : members) {
    if (std::find(found.begin(), found.end(), member) == found.end()) continue;
    if (!member->load_member(folder.file(entry_name(*member)))) {
      // The log names the member and the file; the operator gets the general message below.
      log_string(
          wxString::FromUTF8("The show's " + member->member_name() + " could not be loaded from " + file));
      report_error(wxGetTranslation("Could not load file, please restart").utf8_string().c_str());
      return false;
    }
  }
  return true;
}
