// The shader cache on disk: one record file per program in the user data
// folder, read when the first program holder is made and written when the
// last one goes.
#include <compositing/tav_glslproxy.h>
#include <dirent.h>
#include <platform/tav_paths.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string& folder_override() {
  static std::string folder;
  return folder;
}

const char* const record_extension = ".tav_shadercache";

bool read_u32(const std::string& bytes, size_t& at, uint32_t& out) {
  if (bytes.size() < at || bytes.size() - at < 4) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  out = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
        static_cast<uint32_t>(p[3]) << 24;
  at += 4;
  return true;
}

// A length is checked against what is left of the file before anything is
// reserved for it.
bool read_text(const std::string& bytes, size_t& at, std::string& out) {
  uint32_t length = 0;
  if (!read_u32(bytes, at, length)) return false;
  if (bytes.size() - at < length) return false;
  out.assign(bytes, at, length);
  at += length;
  return true;
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool read_whole_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

}  // namespace

std::string tav_glslproxy::shader_cache_folder() {
  if (!folder_override().empty()) return folder_override();
  return tav_paths::user_data_dir() + "/tav_shadercache";
}

void tav_glslproxy::set_shader_cache_folder(const std::string& folder) { folder_override() = folder; }

bool tav_glslproxy::parse_record(const std::string& bytes, t_shadercacheitem& item, bool& foreign_version) {
  foreign_version = false;
  size_t at = 0;
  uint32_t version = 0;
  if (!read_u32(bytes, at, version)) return false;
  if (version != cache_version) {
    foreign_version = true;
    return false;
  }
  uint32_t stored_hash = 0;
  if (!read_u32(bytes, at, stored_hash)) return false;
  if (!read_text(bytes, at, item.vertex) || !read_text(bytes, at, item.fragment)) return false;
  // The stored hash may come from another key scheme or be damaged: the
  // key is what these sources hash to now.
  item.hash = shader_source_hash(item.vertex, item.fragment);
  return true;
}

std::string tav_glslproxy::record_bytes(const t_shadercacheitem& item) {
  const std::string v(item.vertex.c_str());
  const std::string f(item.fragment.c_str());
  std::string out;
  put_u32(out, cache_version);
  put_u32(out, item.hash);
  put_u32(out, static_cast<uint32_t>(v.size()));
  out += v;
  put_u32(out, static_cast<uint32_t>(f.size()));
  out += f;
  return out;
}

void tav_glslproxy::restore_shader_cache() {
  const std::string folder = shader_cache_folder();
  tav_paths::make_dirs(folder, 0777);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || !ends_with(name, record_extension)) continue;
    names.push_back(name);
  }
  closedir(dir);
  const time_t now = std::time(nullptr);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    std::string bytes;
    if (!read_whole_file(path, bytes)) continue;
    t_shadercacheitem item;
    bool foreign = false;
    if (!parse_record(bytes, item, foreign)) continue;  // foreign versions stay on disk
    // A program no run has asked for in a long time is not built again:
    // every run rewrites the records it used.
    if (now - info.st_mtime > static_cast<time_t>(shader_cache_max_age_days) * 24 * 3600) {
      unlink(path.c_str());
      continue;
    }
    item.program = build_program("restored from cache", item.vertex, item.fragment);
    if (item.program == 0) continue;
    item.used = false;
    shader_cache[item.hash] = item;
  }
}

void tav_glslproxy::write_shader_cache() {
  const std::string folder = shader_cache_folder();
  tav_paths::make_dirs(folder, 0777);
  for (const auto& entry : shader_cache) {
    // Restored records nobody used keep their file and its age.
    if (!entry.second.used) continue;
    char name[32];
    std::snprintf(name, sizeof name, "%u", entry.first);
    const std::string path = folder + "/" + name + record_extension;
    // Written beside and renamed, so a full disk never leaves half a record.
    const std::string partial = path + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) continue;
    const std::string bytes = record_bytes(entry.second);
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) == 0 && whole) {
      std::rename(partial.c_str(), path.c_str());
    } else {
      unlink(partial.c_str());
    }
  }
}
