/*
 * Decodes a still picture on a loader thread and turns it into a texture when a frame is asked
 * for. open fixes the limits the loader will use, among them GL's largest texture, and submits the
 * object; run_loader then builds a malloc buffer of BGRA rows or DXT5 blocks. The buffer changes
 * hands through the atomic pending_: the loader stores it there, get_frame_texture takes it,
 * uploads it and frees it. Format and byte counts are written before that store, so whoever gets
 * the pointer also sees them.
 */
#include <app/tav_config.h>
#include <media/tav_cached_pic.h>
#include <media/tav_dxtcompress.h>
#include <media/tav_freeimage.h>
#include <media/tav_globalmediacache.h>
#include <media/tav_pictureloaders.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<int> loaders_running{0};

// Frees a FreeImage picture when the scope ends.
struct t_dib {
  FIBITMAP* dib = nullptr;
  explicit t_dib(FIBITMAP* d = nullptr) : dib(d) {}
  ~t_dib() { reset(nullptr); }
  t_dib(const t_dib&) = delete;
  t_dib& operator=(const t_dib&) = delete;
  // The argument is often made from the old bitmap, so the old one may go only here; a null from a
  // failed conversion is taken over as well.
  void reset(FIBITMAP* d) {
    if (dib != nullptr && dib != d) FreeImage_Unload(dib);
    dib = d;
  }
};

// The 32-bit rows, bottom row first, packed without padding.
void copy_rows(FIBITMAP* dib, uint8_t* out, int width, int height) {
  const size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) std::memcpy(out + row * y, FreeImage_GetScanLine(dib, y), row);
}

// The calling loader is already counted, so a value above 1 means another picture is loading and
// the cores are shared. Otherwise 8 cores give 4 threads, 3 give 2, and an unknown count, reported
// as 0, gives 1.
int worker_count() {
  if (loaders_running > 1) return 1;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores >= 4 ? 4 : (cores >= 2 ? 2 : 1);
}
}  // namespace

int tav_cached_pic::running_loaders() { return loaders_running; }

tav_cached_pic::tav_cached_pic() { stored_kind = media_kind_picture; }

tav_cached_pic::~tav_cached_pic() {
  // forget comes before the buffer is freed: a loader still at work could store a new one after
  // the exchange.
  if (queued_) tav_pictureloaders::instance().forget(this);
  std::free(pending_.exchange(nullptr));
  if (texture_ != 0) tav_globalmediacache::release_texture(texture_);
}

bool tav_cached_pic::open(const std::string& name) {
  set_file(name);
  tav_singleton_hold<tav_config> config;
  if (!config->get_bool("/media/images/", "open", true)) {
    error_text = "do not open pics by prefs";
    return false;
  }
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) {
    error_text = "file does not exist";
    return false;
  }
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  maximum_edge_ = max_size > 0 ? max_size : 16384;  // no context: a tool or a test
  if (config->get_int("/media/images/", "shrink", 0) == 1)
    maximum_edge_ = std::min(maximum_edge_, config->get_int("/media/images/", "maxedge", 1024));
  static_limit_ = config->get_int("/media/images/", "image_maxbytes_for_static_texture", 67108864);
  // The media counts as 1 by 1 pixel, with one frame of 1000 ms, until the loader knows the real
  // size.
  set_format(1, 1, 1, 1000.0f, false, false);
  queued_ = true;
  tav_pictureloaders::instance().submit(this);
  return true;
}

void tav_cached_pic::run_loader() {
  ++loaders_running;
  uint8_t* data = load_picture();
  --loaders_running;
  if (data != nullptr) pending_.store(data, std::memory_order_release);
  // Set after a failure too, so it says that the loader is done, not that there is a picture.
  loaded_ = true;
}

void tav_cached_pic::wait_loaded() {
  if (queued_) tav_pictureloaders::instance().wait(this);
}

bool tav_cached_pic::exceeds_static_limit(int width, int height) const {
  // The product is widened to 64 bits before it can overflow. With the default limit, 4096 x 4096
  // x 4 = 67108864 bytes is still kept raw, and one more column is compressed.
  return !internal && static_cast<int64_t>(width) * height * 4 > static_limit_;
}

uint8_t* tav_cached_pic::load_picture() {
  const std::string path = source_file.full_path();
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  if (fif == FIF_UNKNOWN) fif = FreeImage_GetFIFFromFilename(path.c_str());
  if (fif == FIF_UNKNOWN) {
    error_text = "unknown image format ";
    return nullptr;
  }
  t_dib picture(FreeImage_FIFSupportsReading(fif) ? FreeImage_Load(fif, path.c_str(), 0) : nullptr);
  if (picture.dib != nullptr && !internal &&
      static_cast<int>(std::max(FreeImage_GetWidth(picture.dib), FreeImage_GetHeight(picture.dib))) >
          maximum_edge_)
    picture.reset(FreeImage_Rescale(picture.dib, maximum_edge_, maximum_edge_, FILTER_BILINEAR));
  t_dib pixels(picture.dib != nullptr ? FreeImage_ConvertTo32Bits(picture.dib) : nullptr);
  if (pixels.dib == nullptr || !FreeImage_HasPixels(pixels.dib)) {
    error_text = "cannot open image format ";
    return nullptr;
  }
  int width = static_cast<int>(FreeImage_GetWidth(pixels.dib));
  int height = static_cast<int>(FreeImage_GetHeight(pixels.dib));
  if (!exceeds_static_limit(width, height)) {
    set_format(width, height, 1, 1000.0f, false, false);
    data_bytes_ = static_cast<int64_t>(width) * height * 4;
    auto* result = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(data_bytes_)));
    if (result != nullptr) copy_rows(pixels.dib, result, width, height);
    return result;
  }
  // Kept as DXT5: whole blocks only, so the picture goes to multiples of 4.
  if ((width & 3) != 0 || (height & 3) != 0) {
    // Rounded down, but never to zero: 4097 x 4099 becomes 4096 x 4096, and an edge of 3 becomes
    // 4.
    width = std::max(4, width & ~3);
    height = std::max(4, height & ~3);
    pixels.reset(FreeImage_Rescale(pixels.dib, width, height, FILTER_BILINEAR));
    if (pixels.dib == nullptr) {
      error_text = "cannot open image format ";
      return nullptr;
    }
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  copy_rows(pixels.dib, rgba.data(), width, height);
  // The rows hold blue first; the compressor gets red first. The raw path skips this swap because
  // its upload names GL_BGRA.
  for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  // DXT5 takes 16 bytes for a block of 4 x 4 pixels, a quarter of the raw size: 8192 x 4096 needs
  // 33554432 bytes instead of 134217728.
  const int64_t bytes = compressed_texture_size(width, height, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
  auto* result = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
  if (result == nullptr) return nullptr;
  dxt_compress_image(rgba.data(), result, width, height, dxt_type_dxt5, worker_count());
  set_format(width, height, 1, 1000.0f, false, false);
  data_bytes_ = bytes;
  compressed_bytes_ = bytes;
  return result;
}

void tav_cached_pic::get_frame_texture(int& frame_in_texture_out, tav_media_user*, int) {
  GLuint shown = texture_ != 0 ? texture_ : tav_globalmediacache::placeholder_texture;
  // The exchange leaves null behind, so each buffer is uploaded and freed once; acquire pairs with
  // the loader's release store and makes the size and compressed_bytes_ visible.
  uint8_t* data = pending_.exchange(nullptr, std::memory_order_acquire);
  if (data != nullptr) {
    const int w = width(), h = height();
    if (texture_ != 0) tav_globalmediacache::release_texture(texture_);
    // Uploaded once into a texture the picture keeps, compressed or not.
    if (compressed_bytes_ > 0) {
      texture_ = tav_globalmediacache::get_texture(w, h, texture_kept, texture_dxt5,
                                                   GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
      glBindTexture(GL_TEXTURE_2D, texture_);
      glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w & ~3, h & ~3, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
                                static_cast<GLsizei>(compressed_bytes_), data);
    } else {
      texture_ = tav_globalmediacache::get_texture(w, h, texture_kept, texture_uncompressed, GL_RGBA);
      glBindTexture(GL_TEXTURE_2D, texture_);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, data);
    }
    std::free(data);
  }
  frame_in_texture_out = static_cast<int>(shown);
}
