/*
 * Reads skin images through FreeImage into GL textures and hands them out. The atlas belongs to a
 * tav_skin, which draws regions of it. Separate pictures go from a checked name through the
 * installed opener to a media object, whose sizes are cached by name while its texture is asked
 * for again at later requests. The built-in opener keeps its own cache by full path and uploads on
 * first use, so texture requests need a current GL context.
 */
#include <widgets/tav_skin.h>

#include <app/tav_errors.h>
#include <app/tav_glstate.h>
#include <platform/tav_paths.h>

#include <FreeImage.h>
#include <sys/stat.h>

#include <map>
#include <memory>

tav_skin* tav_skin::current_skin = nullptr;

namespace {

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A 32-bit copy of the file, or null.
FIBITMAP* load_rgba(const std::string& path) {
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  // The file's content decides the format first; the name's extension is the fallback for formats
  // without a recognisable signature.
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) return nullptr;
  FIBITMAP* image = FreeImage_Load(format, path.c_str(), 0);
  if (image == nullptr) return nullptr;
  FIBITMAP* converted = FreeImage_ConvertTo32Bits(image);
  FreeImage_Unload(image);
  // FreeImage can return a bitmap without pixel data, which upload could not use. A bitmap that is
  // returned belongs to the caller, who must unload it.
  if (converted != nullptr && FreeImage_GetBits(converted) == nullptr) {
    FreeImage_Unload(converted);
    return nullptr;
  }
  return converted;
}

GLuint upload(FIBITMAP* image) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // No mipmaps are uploaded, and the default minifying filter would need them for the texture to
  // be complete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Rows of 32-bit pixels are a multiple of 4 bytes, so this matches the bitmap's rows whatever
  // alignment was set before.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(FreeImage_GetWidth(image)),
               static_cast<GLsizei>(FreeImage_GetHeight(image)), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
               FreeImage_GetBits(image));
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

struct t_lift {
  t_lift() { gl_translate(0, 0, 0.01); }
  ~t_lift() { gl_translate(0, 0, -0.01); }
};

// The loader used until the media cache installs its own: reads the file
// at once (skin pictures are small) and makes the texture at the first
// request for it, on the main thread that draws.
class direct_skin_media : public tav_skin_media {
public:
  // Takes over the bitmap, which must not be null. The sizes are copied because the bitmap is
  // released once the texture exists.
  explicit direct_skin_media(FIBITMAP* image) : image_(image) {
    width_ = FreeImage_GetWidth(image);
    height_ = FreeImage_GetHeight(image);
  }
  ~direct_skin_media() override {
    if (image_ != nullptr) FreeImage_Unload(image_);
  }
  double width() override { return width_; }
  double height() override { return height_; }
  GLuint frame_texture() override {
    if (texture_ == 0 && image_ != nullptr) {
      texture_ = upload(image_);
      FreeImage_Unload(image_);
      // Marks the bitmap as released, so neither the destructor nor a later request touches it
      // again.
      image_ = nullptr;
    }
    return texture_;
  }

private:
  FIBITMAP* image_;
  double width_ = 0, height_ = 0;
  GLuint texture_ = 0;
};

std::map<std::string, std::unique_ptr<direct_skin_media>>& direct_pictures() {
  static std::map<std::string, std::unique_ptr<direct_skin_media>> pictures;
  return pictures;
}

tav_skin_media* open_directly(const std::string& path) {
  auto& pictures = direct_pictures();
  auto found = pictures.find(path);
  if (found != pictures.end()) return found->second.get();
  FIBITMAP* image = load_rgba(path);
  if (image == nullptr) return nullptr;
  // The slot is made after a successful load, so a failure leaves no entry behind. The returned
  // pointer stays valid until clear_skin_pictures.
  auto& slot = pictures[path];
  slot = std::make_unique<direct_skin_media>(image);
  return slot.get();
}

skin_media_opener& opener() {
  static skin_media_opener current = open_directly;
  return current;
}

std::map<std::string, t_skinmedia>& picture_map() {
  static std::map<std::string, t_skinmedia> map;
  return map;
}

}  // namespace

tav_skin::~tav_skin() {
  // A newer skin may have taken over through init and then stays current.
  if (current_skin == this) current_skin = nullptr;
}

void tav_skin::init() {
  texture = 0;
  loaded = false;
  current_skin = this;
  load_skin_atlas();
}

bool tav_skin::load_skin_atlas() {
  const std::string base = tav_paths::resources_dir() + "/skin/default.";
  // The png is chosen without a check; if it is missing too, the load reports it.
  const std::string path = file_exists(base + "bmp") ? base + "bmp" : base + "png";
  return load_skin_atlas_from(path);
}

bool tav_skin::load_skin_atlas_from(const std::string& path) {
  FIBITMAP* image = load_rgba(path);
  // A failure returns before any field is changed, so an atlas loaded earlier stays in use.
  if (image == nullptr) {
    report_error("cannot load skin texture");
    return false;
  }
  // The width serves for both axes in draw_skin_sprite, which is why the atlas must be square.
  size = static_cast<float>(FreeImage_GetWidth(image));
  texture = upload(image);
  FreeImage_Unload(image);
  loaded = true;
  return true;
}

void tav_skin::draw_skin_sprite(float x1, float x2, float y1, float y2) const {
  t_lift lift;
  const float* c = ui_palette[ui_outline];
  // Atlas pixels become texture coordinates: in an atlas 512 wide, y 351..381 becomes about
  // 0.686..0.744. The size starts at 1, so dividing works before a load too.
  gl_draw_texture_rect({0.0f, 0.0f, 1.0f, 1.0f, x1 / size, y1 / size, x2 / size, y2 / size, texture, false,
                        c[0], c[1], c[2], c[3]});
}

void set_skin_media_opener(skin_media_opener new_opener) {
  opener() = new_opener != nullptr ? new_opener : open_directly;
}

std::string skin_picture_name(std::initializer_list<std::string> parts) {
  std::string name = "./skin";
  int count = 0;
  for (const std::string& part : parts) {
    // The end is tested before the part is checked, so whatever follows an empty or ninth part is
    // ignored. Parts "a" and "b" give "./skin/a/b.png".
    if (part.empty() || ++count > 8) break;
    if (part.find('/') != std::string::npos || part.find("..") != std::string::npos) return std::string();
    name += "/" + part;
  }
  return name + ".png";
}

t_skinmedia get_skin_picture(std::initializer_list<std::string> parts) {
  const std::string name = skin_picture_name(parts);
  if (name.empty()) return t_skinmedia();
  auto& map = picture_map();
  auto found = map.find(name);
  if (found == map.end()) {
    // substr(2) drops the leading "./" before the name is joined to the resources folder.
    tav_skin_media* media = opener()(tav_paths::resources_dir() + "/" + name.substr(2));
    if (media == nullptr) return t_skinmedia();
    t_skinmedia entry{0, media->width(), media->height(), 1.0, 1.0, media};
    map[name] = entry;
    return entry;
  }
  t_skinmedia& entry = found->second;
  // Sizes taken while the picture was loading are refreshed once it is in.
  if (entry.width <= 1.0 && entry.height <= 1.0) {
    entry.width = entry.media->width();
    entry.height = entry.media->height();
  }
  // The texture goes into the copy alone; the cached entry keeps 0, so the media is asked for its
  // current texture at every later request.
  t_skinmedia copy = entry;
  copy.texture = entry.media->frame_texture();
  return copy;
}

tav_skin_media* get_skin_picture_file(const std::string& full_path) {
  if (full_path.find("..") != std::string::npos) return nullptr;
  return opener()(full_path);
}

void clear_skin_pictures() {
  // Goes first because its entries point at media objects the second map may own.
  picture_map().clear();
  direct_pictures().clear();
}
