#include <app/program/tav_skin_pictures.h>
#include <media/tav_cached_media.h>
#include <media/tav_globalmediacache.h>
#include <sys/stat.h>
#include <widgets/tav_skin.h>

#include <map>
#include <memory>
#include <string>

namespace {

// A skin picture as the cache holds it. The handle stays valid for as long
// as the cache, and reloading the file swaps the picture behind it.
class cached_skin_picture : public tav_skin_media {
public:
  explicit cached_skin_picture(tav_media_handle* handle) : handle_(handle) {}
  double width() override { return loaded() ? handle_->get()->width() : 1.0; }
  double height() override { return loaded() ? handle_->get()->height() : 1.0; }
  GLuint frame_texture() override {
    int texture = 0;  // frame 0 in, its texture out
    handle_->get()->get_frame_texture(texture, nullptr, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The cache's stand-in while the loader works is not the picture.
    const GLuint name = texture > 0 ? static_cast<GLuint>(texture) : 0;
    if (name == tav_globalmediacache::placeholder_texture ||
        name == tav_globalmediacache::placeholder_texture_rgba)
      return 0;
    return name;
  }

private:
  bool loaded() const { return handle_->get()->width() > 0 && handle_->get()->height() > 0; }

  tav_media_handle* handle_;
};

struct t_file_stamp {
  long long size = -1;
  long long modified = -1;
  bool operator==(const t_file_stamp& other) const {
    return size == other.size && modified == other.modified;
  }
};

// The stamp of a regular file; size -1 for anything else.
t_file_stamp stamp_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return t_file_stamp();
  return t_file_stamp{static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtime)};
}

std::map<std::string, std::unique_ptr<cached_skin_picture>>& pictures() {
  static std::map<std::string, std::unique_ptr<cached_skin_picture>> map;
  return map;
}

// Files the cache could not open, as they were then: the skin asks again on
// every request, but the cache reports every failed open, so a broken file
// is only tried again once it has changed.
std::map<std::string, t_file_stamp>& failures() {
  static std::map<std::string, t_file_stamp> map;
  return map;
}

tav_skin_media* open_through_cache(const std::string& full_path) {
  auto found = pictures().find(full_path);
  if (found != pictures().end()) return found->second.get();
  tav_globalmediacache* cache = tav_globalmediacache::instance();
  // A missing file is no error for the skin (skins may leave pictures out),
  // and the cache would ask the operator for another folder.
  const t_file_stamp stamp = stamp_of(full_path);
  if (cache == nullptr || stamp.size < 0) return nullptr;
  auto failed = failures().find(full_path);
  if (failed != failures().end() && failed->second == stamp) return nullptr;
  std::string name = full_path;
  tav_media_handle* handle = cache->get_media(name, true);
  if (handle == nullptr || handle->get() == nullptr) {
    failures()[full_path] = stamp;
    return nullptr;
  }
  failures().erase(full_path);
  auto& slot = pictures()[full_path];
  slot = std::make_unique<cached_skin_picture>(handle);
  return slot.get();
}

}  // namespace

void install_skin_media_opener() { set_skin_media_opener(open_through_cache); }

void remove_skin_media_opener() {
  set_skin_media_opener(nullptr);
  clear_skin_pictures();
  pictures().clear();
  failures().clear();
}
