/*
 * Plays a numbered run of picture files as if it were a movie, using FreeImage to read them.
 * Opening loads the named picture to fix the frame size, then lists the files whose names differ
 * from it only in the trailing number's positions. Each next_frame() loads one file from that list
 * into the shared pixel buffer, rescaled to the fixed size if needed. Skipping and rewinding only
 * move the position in the list.
 */
#include <FreeImage.h>
#include <dirent.h>
#include <standalone_encoder/tavse_picturesource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Sole owner of a FreeImage bitmap, unloaded on every way out of a function. Copying is disabled
// because two owners would unload the same bitmap twice.
struct t_bitmap {
  FIBITMAP* bitmap = nullptr;
  explicit t_bitmap(FIBITMAP* b) : bitmap(b) {}
  ~t_bitmap() {
    if (bitmap != nullptr) FreeImage_Unload(bitmap);
  }
  t_bitmap(const t_bitmap&) = delete;
  t_bitmap& operator=(const t_bitmap&) = delete;
  void reset(FIBITMAP* b) {
    if (bitmap != nullptr && bitmap != b) FreeImage_Unload(bitmap);
    bitmap = b;
  }
};

// The file's content decides the format; the name is consulted only when the content is not
// recognised.
FIBITMAP* load_any(const std::string& path) {
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) return nullptr;
  return FreeImage_Load(format, path.c_str(), 0);
}

bool matches(const std::string& name, const std::string& pattern) {
  if (name.size() != pattern.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool tavse_is_picture_file(const std::string& path) {
  return FreeImage_GetFIFFromFilename(path.c_str()) != FIF_UNKNOWN;
}

// Width and height work both ways: if either is zero or less, both are set to the picture's own
// size; otherwise the picture is stretched to them, without keeping its proportions.
bool tavse_load_picture(const std::string& path, int& width, int& height, std::vector<uint8_t>& pixels) {
  t_bitmap picture(load_any(path));
  if (picture.bitmap == nullptr) return false;
  // The conversion makes a new bitmap from the old one before reset() unloads the old, and a
  // failed conversion still releases it.
  picture.reset(FreeImage_ConvertTo32Bits(picture.bitmap));
  if (picture.bitmap == nullptr) return false;
  const int own_width = static_cast<int>(FreeImage_GetWidth(picture.bitmap));
  const int own_height = static_cast<int>(FreeImage_GetHeight(picture.bitmap));
  if (width <= 0 || height <= 0) {
    width = own_width;
    height = own_height;
  } else if (own_width != width || own_height != height) {
    picture.reset(FreeImage_Rescale(picture.bitmap, width, height, FILTER_BILINEAR));
    if (picture.bitmap == nullptr) return false;
  }
  if (width <= 0 || height <= 0) return false;
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  pixels.resize(row_bytes * static_cast<size_t>(height));
  // The library keeps rows bottom to top; frames travel top to bottom.
  for (int row = 0; row < height; ++row)
    std::memcpy(pixels.data() + row_bytes * row, FreeImage_GetScanLine(picture.bitmap, height - 1 - row),
                row_bytes);
  return true;
}

tavse_picturesource::tavse_picturesource(std::string path, int fps) : path_(std::move(path)), fps_(fps) {}

std::vector<std::string> tavse_picturesource::list_sequence(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = file.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  const std::string extension = stem.size() == file.size() ? std::string() : file.substr(dot);
  size_t digits = 0;
  while (digits < stem.size() && std::isdigit(static_cast<unsigned char>(stem[stem.size() - 1 - digits])))
    ++digits;
  if (digits == 0) return {path};

  const std::string pattern = stem.substr(0, stem.size() - digits) + std::string(digits, '?') + extension;
  std::vector<std::string> files;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || !matches(name, pattern)) continue;
    if (is_regular_file(folder + name)) files.push_back(folder + name);
  }
  closedir(dir);
  // Directory order is arbitrary. The names have equal length, so zero-padded numbers sort
  // correctly as text: "shot_009" comes before "shot_010".
  std::sort(files.begin(), files.end());
  return files;
}

int tavse_picturesource::open() {
  close();
  width_ = height_ = 0;
  if (!tavse_load_picture(path_, width_, height_, pixels_)) return source_file_open_error;
  files_ = list_sequence(path_);
  // The named picture has already loaded, so it serves as a sequence of one when the listing finds
  // nothing. Otherwise playback begins with the first listed file, even if path_ names a later
  // one.
  if (files_.empty()) files_.push_back(path_);
  return source_ok;
}

int64_t tavse_picturesource::duration_ms() const {
  // Uses whole milliseconds per frame: at 30 fps each frame counts 33 ms, so 90 files give 2970.
  return fps_ > 0 ? static_cast<int64_t>(files_.size()) * (1000 / fps_) : 0;
}

int tavse_picturesource::next_frame() {
  if (next_ >= files_.size()) return source_end;
  // Local copies keep the loader from altering the size set at opening. A failed load leaves next_
  // in place, so another call tries the same file.
  int width = width_;
  int height = height_;
  if (!tavse_load_picture(files_[next_], width, height, pixels_)) return source_file_open_error;
  ++next_;
  return source_ok;
}

// Moves the position without loading pictures. With 10 files and next_ at 8, skipping 2 succeeds
// and skipping 3 reports the end; a negative count is treated as 0.
int tavse_picturesource::skip_frames(int count) {
  if (next_ + static_cast<size_t>(std::max(count, 0)) > files_.size()) {
    next_ = files_.size();
    return source_end;
  }
  next_ += static_cast<size_t>(std::max(count, 0));
  return source_ok;
}

// Keeps the file list from open(), so files added to the folder since then are not picked up.
int tavse_picturesource::rewind() {
  next_ = 0;
  return source_ok;
}

void tavse_picturesource::close() {
  files_.clear();
  pixels_.clear();
  next_ = 0;
}

std::unique_ptr<tavse_framesource> tavse_make_picture_source(const std::string& path, int fps) {
  return std::make_unique<tavse_picturesource>(path, fps);
}
